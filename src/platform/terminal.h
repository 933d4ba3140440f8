// The real terminal: the console's screen drawn through curses, keys read from the
// terminal and decoded (keys.h), signals taken as signals.h says.
//
// The terminal is owned by one TerminalBackend at a time. Its restore() puts the
// terminal back as it was (modes, normal screen, cursor); it is idempotent and runs
// from the destructor and, as a safety net for a process that calls exit() with the
// backend still alive, at exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/keys.h"

struct screen;  // curses' SCREEN

namespace vorandel::platform {

// Whether the interactive mode can run here: standard input and output are terminals
// and TERM names a terminal that terminfo knows and that can move the cursor. When not,
// `why` says what is missing, as a phrase ("standard input is not a terminal").
bool terminal_available(std::string& why);

// How many colours the cells are drawn with:
//   sixteen: the 16 PC colours as curses colours 0-15 (COLORS >= 16, 129 colour pairs);
//   eight:   8 colours, bright foregrounds as bold (COLORS >= 8, 64 pairs);
//   none:    no colour at all: bright foregrounds bold, other backgrounds than black
//            reversed. Also chosen when NO_COLOR is set to a non-empty value.
enum class ColourDepth { none, eight, sixteen };
ColourDepth colour_depth(int colors, int colour_pairs, bool no_color);
// NO_COLOR is set and not empty.
bool no_color_requested();

// The curses colour number of a PC colour 0-15: the PC counts blue, green, red in bits
// 0, 1, 2 and curses red, green, blue, so PC 1 (blue) is curses 4 and PC 4 (red) is
// curses 1; PC 6 (brown) is curses 3 (yellow); 8-15 are the same plus 8.
int curses_colour(int pc);

// How a cell attribute is drawn at a colour depth. fg and bg are curses colour numbers
// (-1 at depth none); pair is the curses colour pair that holds them (0 at depth none,
// and at depth eight for light grey on black, which is set up as pair 0).
struct CellLook {
    int fg = -1;
    int bg = -1;
    int pair = 0;
    bool bold = false;
    bool reverse = false;
    friend bool operator==(const CellLook&, const CellLook&) = default;
};
CellLook cell_look(std::uint8_t attr, ColourDepth depth);

// The message shown while the terminal is smaller than the screen.
std::string too_small_message(int columns, int rows);

// Text in lines of at most `width` characters, broken at blanks (the blanks at a break
// dropped); a word longer than a line is broken where the line ends.
std::vector<std::string> wrap_words(std::string_view text, int width);

// The escape delay in milliseconds: ESCDELAY when it holds a number 1-10000, else 50.
int escape_delay_ms(const char* escdelay);

class TerminalBackend final : public Backend {
public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;
    // Drawing happens at most this often, except before a wait.
    static constexpr std::chrono::milliseconds kFrameInterval{33};

    // Takes over the terminal (curses on standard output, raw unechoed input) and
    // installs the signal handlers. Throws std::runtime_error when the terminal cannot
    // be set up. Check terminal_available() first.
    TerminalBackend();
    ~TerminalBackend() override;
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    // Gives the terminal back as it was found. Idempotent; the backend is unusable after.
    void restore();

    // The program's screen is always 80x25; a larger terminal shows it in its top left
    // corner, a smaller one shows too_small_message() instead until it is enlarged.
    int columns() const override { return kColumns; }
    int rows() const override { return kRows; }

    // Draws the cells that changed since the last drawing, at most every
    // kFrameInterval; a change in between is drawn by the next show() that is due, or
    // by flush(), read_key() or delay().
    void show(const Screen& s, int cursor_col, int cursor_row) override;
    void flush() override;
    // Draws what show() put off once kFrameInterval has passed since the last drawing.
    void tick() override;
    // The keys typed so far, read without waiting, except that an ESC with nothing
    // after it waits out the escape delay to tell a lone ESC from the start of a
    // sequence. Throws Interrupted{SIGHUP} when the terminal is gone.
    int poll_key() override;
    void drop_keys() override;

    // Draws, then waits for a key. Throws Interrupted when a termination signal is
    // pending or arrives, and Interrupted{SIGHUP} when the terminal goes away. While
    // the terminal is too small, keys are dropped and ESC throws LeaveRequested.
    int read_key() override;
    // Draws, then waits; typed keys stay queued. Throws Interrupted like read_key().
    void delay(int ms) override;

    // Colour adapter: the terminal has 8 colours or more and NO_COLOR is not set.
    bool colour() const override { return depth_ != ColourDepth::none; }

private:
    void draw();
    void draw_message();
    void check_resize();
    enum class Wait { input, timeout, woken };
    Wait wait_input(int timeout_ms);  // -1: no timeout
    void setup_colours();

    ::screen* screen_ = nullptr;
    bool active_ = false;
    ColourDepth depth_ = ColourDepth::none;
    KeyDecoder decoder_;
    int escape_delay_;
    std::chrono::steady_clock::time_point last_input_{};  // when the last bytes were read

    const Screen* shown_ = nullptr;
    int cursor_col_ = 0;
    int cursor_row_ = 0;
    bool dirty_ = false;
    std::vector<Cell> drawn_;  // what the terminal shows; empty when unknown
    std::chrono::steady_clock::time_point last_draw_{};

    int term_cols_ = 0;
    int term_rows_ = 0;
    bool too_small_ = false;
    bool message_drawn_ = false;
};

}  // namespace vorandel::platform
