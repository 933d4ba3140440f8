// The PC text console the program's screens are drawn on: a virtual screen of cells,
// a current window with a cursor and a current attribute, the output rules of the PC
// console, screen rectangles that can be saved and put back, the BIOS scroll-up, and
// unechoed key reads.
//
// The screen model knows nothing of terminals. A Backend shows it (a real terminal, or
// nothing at all in the tests) and supplies the keys; the console tells the backend
// after every change and the backend decides when to draw.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace vorandel::platform {

// One screen cell: a cp437 character and its attribute (foreground colour in bits 0-3,
// background in bits 4-6; bit 7 is kept but not shown).
struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// The attribute in effect at program start: light grey on black.
inline constexpr std::uint8_t kStartAttribute = 0x07;

// The PC text colours.
enum PcColour : int {
    kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGrey,
    kDarkGrey, kLightBlue, kLightGreen, kLightCyan, kLightRed, kLightMagenta, kYellow, kWhite,
};

// A grid of cells, row by row; coordinates are 0-based here.
class Screen {
public:
    Screen(int columns, int rows);
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    Cell& at(int col, int row) { return cells_[static_cast<std::size_t>(row * columns_ + col)]; }
    const Cell& at(int col, int row) const {
        return cells_[static_cast<std::size_t>(row * columns_ + col)];
    }
    const std::vector<Cell>& cells() const { return cells_; }

private:
    int columns_;
    int rows_;
    std::vector<Cell> cells_;
};

// Where the screen is shown and the keys come from.
class Backend {
public:
    virtual ~Backend() = default;
    // The size of the screen as the program sees it.
    virtual int columns() const = 0;
    virtual int rows() const = 0;
    // The screen or the cursor changed; the cursor is given in 0-based screen
    // coordinates. The backend may put the drawing off (it draws at most so often), so
    // the screen must stay alive until the next show() or the backend's end; whatever
    // was put off is drawn by the next show() that is due, by read_key(), delay() and
    // flush().
    virtual void show(const Screen& s, int cursor_col, int cursor_row) = 0;
    // Draws what show() put off, now.
    virtual void flush() {}
    // The program is busy (a translation runs) and waits for nothing: draws what show()
    // put off once a drawing is due, so that the screen keeps up with the work.
    virtual void tick() {}
    // A key typed while the program is busy, without waiting: as read_key() gives it,
    // or -1 when none has been typed.
    virtual int poll_key() { return -1; }
    // Drops every key typed and not read yet.
    virtual void drop_keys() {}
    // Waits for a key: 0-255 for an ordinary key (a cp437 character or control code),
    // 0x100 + scan code for an extended key (function keys, cursor keys).
    virtual int read_key() = 0;
    // Waits ms milliseconds (virtual time in the tests).
    virtual void delay(int ms) = 0;
    // The display adapter detection: true for a colour adapter, false for monochrome.
    virtual bool colour() const = 0;
};

// Offset of extended keys in Backend::read_key().
inline constexpr int kExtendedKey = 0x100;
// ESC: the ordinary key, and the byte a terminal starts its key sequences with.
inline constexpr int kEsc = 27;

// The user asked to leave while the backend waited on something only the user can fix
// (the terminal being too small); the program ends as it does for ESC in its key loop.
struct LeaveRequested : std::exception {
    const char* what() const noexcept override { return "leave requested"; }
};

// The console. Window coordinates are 1-based screen coordinates; the cursor is kept
// relative to the window, column 1 and row 1 being its top left corner.
//
// Output rules, for write() and write_cp437() alike:
//   LF (10) moves the cursor one row down and keeps its column; CR (13) moves it to
//   column 1; BS (8) moves it one column left unless it is in column 1; BEL (7) is
//   dropped. Every other byte is drawn as its cp437 glyph in the current attribute.
//   Writing into the window's right column wraps the cursor at once to column 1 of
//   the next row. Moving below the bottom row (by LF or by the wrap) scrolls the
//   window up one row, the new bottom row blank in the current attribute, and leaves
//   the cursor on the bottom row.
// So a row of exactly the window's width written without line end leaves the cursor at
// the start of the next row, and a window is filled without scrolling by writing its
// last row one character short. In a one-row window every LF and every wrap blanks the
// row.
class Console {
public:
    struct Window {
        int left, top, right, bottom;  // 1-based screen coordinates, inclusive
        int width() const { return right - left + 1; }
        int height() const { return bottom - top + 1; }
    };

    // A screen of b.columns() x b.rows() blank cells in the start attribute; the window
    // is the whole screen, the cursor at its top left corner.
    explicit Console(Backend& b);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Makes the rectangle the current window, the cursor at its column 1, row 1. A
    // rectangle that is not wholly on the screen, or empty, is ignored.
    void select_window(int left, int top, int right, int bottom);
    Window window() const { return window_; }

    // Window-relative, 1-based; a position outside the window is ignored.
    void move_cursor(int col, int row);
    int cursor_col() const { return cursor_col_; }
    int cursor_row() const { return cursor_row_; }

    // Blanks the window in the current attribute; cursor to column 1, row 1.
    void clear_window();

    // Change one part of the current attribute: the foreground takes colours 0-15, the
    // background 0-7 (higher bits of the argument are ignored).
    void set_foreground(int colour);
    void set_background(int colour);
    void set_attribute(std::uint8_t attr) { attr_ = attr; }
    std::uint8_t attribute() const { return attr_; }
    // Back to the start attribute; low intensity clears the foreground's intensity bit.
    void restore_start_attribute() { attr_ = kStartAttribute; }
    void low_intensity() { attr_ = static_cast<std::uint8_t>(attr_ & ~0x08); }

    // Program text in UTF-8 (box drawing and the like), turned into cp437: a character
    // cp437 lacks, or a malformed byte, is written as '?'. U+0007, U+0008, U+000A and
    // U+000D are the control codes of the output rules; the glyphs of the control range
    // (U+263A for 0x01 and so on) are drawn as glyphs.
    void write(std::string_view utf8);
    // cp437 bytes as they stand (the echo of DXF groups), with the same output rules.
    void write_cp437(std::string_view bytes);

    // Copies the cells of the rectangle (1-based screen coordinates, inclusive) row by
    // row into buf, which gets (r-l+1)*(b-t+1) cells. False, and buf untouched, when the
    // rectangle is not wholly on the screen or is empty.
    bool save_rect(int l, int t, int r, int b, std::vector<Cell>& buf) const;
    // Copies buf back into the rectangle, row by row. False, and nothing changed, when
    // the rectangle is not wholly on the screen or buf holds fewer cells than it needs.
    // The cursor and the window are not touched.
    bool put_rect(int l, int t, int r, int b, const std::vector<Cell>& buf);

    // The video BIOS scroll-up: the rectangle (0-based screen coordinates, inclusive,
    // clipped to the screen) moves up by `lines` rows, the freed rows blank in `attr`;
    // 0 lines, or as many as the rectangle has rows or more, blank it all. The cursor,
    // the window and the current attribute are not touched.
    void bios_scroll(int lines, int left, int top, int right, int bottom, int attr);

    // Reads a key without echo: an ordinary key as its code 1-255, an extended key as 0
    // and then its scan code on the next call.
    int read_key();
    void delay(int ms) { backend_.delay(ms); }
    // Draws now whatever the backend put off.
    void flush() { backend_.flush(); }
    // While the program is busy: draws what was put off when a drawing is due.
    void tick() { backend_.tick(); }
    // A key typed ahead, without waiting (0-255, or kExtendedKey + scan code for an
    // extended key); -1 when none. Keys typed ahead are dropped with drop_keys().
    int poll_key() { return backend_.poll_key(); }
    void drop_keys() { backend_.drop_keys(); }
    bool colour() const { return backend_.colour(); }

    const Screen& screen() const { return screen_; }

    // The screen as UTF-8 text: one line per row, each ended by '\n'.
    std::string dump_text() const;
    // The attributes: one line per row, each ended by '\n', two upper-case hex digits
    // per cell ("1E" is yellow on blue).
    std::string dump_attrs() const;

private:
    void put_glyph(std::uint8_t ch);
    void control(std::uint8_t code);
    void line_feed();
    void scroll_window();
    void changed() const;

    Backend& backend_;
    Screen screen_;
    Window window_;
    int cursor_col_ = 1;
    int cursor_row_ = 1;
    std::uint8_t attr_ = kStartAttribute;
    int pending_scan_ = -1;  // scan code of an extended key whose 0 was handed out
};

}  // namespace vorandel::platform
