#include "platform/terminal.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <langinfo.h>
#include <termios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <curses.h>

#include "platform/cp437.h"
#include "platform/signals.h"

namespace vorandel::platform {

namespace {

std::string term_name() {
    const char* term = std::getenv("TERM");
    return term ? term : "";
}

// The bytes that give a crashed program's screen back (terminfo: attributes off, cursor
// shown, normal screen); defined last, next to <term.h>.
std::string crash_reset();

// The backend that owns the terminal, for the restore at exit.
TerminalBackend* g_owner = nullptr;

extern "C" void restore_at_exit() {
    if (g_owner) g_owner->restore();
}

// curses draws the box characters only in a UTF-8 character type. Every terminal we
// know of takes UTF-8, so a locale that says otherwise (the bare C locale of a service
// or a container, as a rule) is overridden for the character type alone.
void choose_utf8_ctype() {
    if (std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
}

// Pair numbers: at depth sixteen 1 + bg * 16 + fg; at depth eight bg * 8 + (fg ^ 7),
// which makes light grey on black pair 0, the pair curses reserves for the default
// colours (set to exactly that with assume_default_colors) - 63 other pairs are all a
// terminal with 64 pairs offers.
int pair_number(int fg, int bg, ColourDepth depth) {
    if (depth == ColourDepth::sixteen) return 1 + bg * 16 + fg;
    if (depth == ColourDepth::eight) return bg * 8 + (fg ^ 7);
    return 0;
}

}  // namespace

ColourDepth colour_depth(int colors, int colour_pairs, bool no_color) {
    if (no_color) return ColourDepth::none;
    if (colors >= 16 && colour_pairs >= 129) return ColourDepth::sixteen;
    if (colors >= 8 && colour_pairs >= 64) return ColourDepth::eight;
    return ColourDepth::none;
}

bool no_color_requested() {
    const char* v = std::getenv("NO_COLOR");
    return v && *v;
}

int curses_colour(int pc) {
    static constexpr int kLow[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return kLow[pc & 7] + (pc & 8);
}

CellLook cell_look(std::uint8_t attr, ColourDepth depth) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    CellLook look;
    switch (depth) {
    case ColourDepth::sixteen:
        look.fg = curses_colour(fg);
        look.bg = curses_colour(bg);
        break;
    case ColourDepth::eight:
        look.fg = curses_colour(fg & 7);
        look.bg = curses_colour(bg);
        look.bold = fg & 8;
        break;
    case ColourDepth::none:
        look.bold = fg & 8;
        look.reverse = bg != 0;
        return look;
    }
    look.pair = pair_number(look.fg, look.bg, depth);
    return look;
}

std::string too_small_message(int columns, int rows) {
    return "VORANDEL needs " + std::to_string(TerminalBackend::kColumns) + "x" +
           std::to_string(TerminalBackend::kRows) + ", this terminal is " +
           std::to_string(columns) + "x" + std::to_string(rows) +
           ": enlarge the window, or press ESC to leave";
}

std::vector<std::string> wrap_words(std::string_view text, int width) {
    std::vector<std::string> lines;
    if (width < 1) return lines;
    const std::size_t w = static_cast<std::size_t>(width);
    std::string line;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(pos, end - pos);
        pos = end;
        if (!line.empty() && line.size() + 1 + word.size() <= w) {
            line += ' ';
            line += word;
            continue;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        line.clear();
        while (word.size() > w) {
            lines.emplace_back(word.substr(0, w));
            word.remove_prefix(w);
        }
        line = word;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

int escape_delay_ms(const char* escdelay) {
    if (escdelay && *escdelay) {
        char* end = nullptr;
        long ms = std::strtol(escdelay, &end, 10);
        if (*end == '\0' && ms >= 1 && ms <= 10000) return static_cast<int>(ms);
    }
    return 50;
}

TerminalBackend::TerminalBackend()
    : decoder_(family_from_term(term_name())), escape_delay_(escape_delay_ms(std::getenv("ESCDELAY"))) {
    // The modes as the user had them, for a crash to put back: curses keeps its own copy,
    // out of a signal handler's reach.
    termios modes;
    if (::tcgetattr(STDOUT_FILENO, &modes) != 0)
        throw std::runtime_error(std::string("the terminal modes cannot be read: ") + std::strerror(errno));
    // Before curses, so that the actions saved are the ones the program was started with.
    install_signal_handlers();
    choose_utf8_ctype();
    // The size comes from the terminal itself: LINES and COLUMNS exported by a shell
    // are a snapshot that the next resize of the window makes wrong.
    use_env(FALSE);
    use_tioctl(TRUE);
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
        restore_signal_handlers();
        throw std::runtime_error("the terminal cannot be set up (TERM=" + term_name() + ")");
    }
    active_ = true;
    static const bool registered = std::atexit(restore_at_exit) == 0;
    (void)registered;
    g_owner = this;

    try {
        raw();           // Ctrl+C, Ctrl+S and the rest arrive as keys
        noecho();
        nonl();          // Enter arrives as CR, as on the PC
        meta(stdscr, TRUE);
        keypad(stdscr, FALSE);  // keys are decoded here, from the bytes
        typeahead(-1);   // pending input must not hold up the drawing
        curs_set(1);
        setup_colours();
        // curses put in handlers of its own for some of these; ours replace them.
        install_signal_handlers();
        if (!arm_crash_restore(STDOUT_FILENO, crash_reset(), &modes))
            arm_crash_restore(STDOUT_FILENO, {}, &modes);  // a reset too long to hold: the modes alone

        getmaxyx(stdscr, term_rows_, term_cols_);
        too_small_ = term_cols_ < kColumns || term_rows_ < kRows;
        erase();
    } catch (...) {
        restore();
        throw;
    }
}

TerminalBackend::~TerminalBackend() { restore(); }

// A signal that comes while the terminal is given back waits until the actions the
// program started with are in place again, and then reaches them.
void TerminalBackend::restore() {
    if (!active_) return;
    SignalHold hold;
    active_ = false;
    if (g_owner == this) g_owner = nullptr;
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    std::fflush(stdout);
    disarm_crash_restore();
    restore_signal_handlers();
}

void TerminalBackend::setup_colours() {
    depth_ = ColourDepth::none;
    if (!has_colors() || no_color_requested()) return;
    if (start_color() != OK) return;
    depth_ = colour_depth(COLORS, COLOR_PAIRS, false);
    if (depth_ == ColourDepth::none) return;
    if (depth_ == ColourDepth::eight) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    const int fgs = depth_ == ColourDepth::sixteen ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < fgs; ++fg) {
            const int pair = pair_number(fg, bg, depth_);
            if (pair != 0) init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
        }
}

void TerminalBackend::check_resize() {
    if (!take_resize() || !active_) return;
    struct winsize ws = {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    getmaxyx(stdscr, term_rows_, term_cols_);
    too_small_ = term_cols_ < kColumns || term_rows_ < kRows;
    message_drawn_ = false;
    drawn_.clear();
    erase();
    clearok(curscr, TRUE);
}

void TerminalBackend::draw_message() {
    if (message_drawn_) return;
    erase();
    const std::vector<std::string> lines = wrap_words(too_small_message(term_cols_, term_rows_), term_cols_);
    for (int row = 0; row < term_rows_ && row < static_cast<int>(lines.size()); ++row)
        mvaddstr(row, 0, lines[static_cast<std::size_t>(row)].c_str());
    wnoutrefresh(stdscr);
    doupdate();
    message_drawn_ = true;
    drawn_.clear();
}

void TerminalBackend::draw() {
    if (!active_) return;
    last_draw_ = std::chrono::steady_clock::now();
    if (too_small_) {
        draw_message();
        return;
    }
    if (!shown_) return;
    dirty_ = false;
    const std::vector<Cell>& cells = shown_->cells();
    const bool all = drawn_.size() != cells.size();
    if (all) drawn_.assign(cells.size(), Cell{});
    const int cols = shown_->columns();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!all && cells[i] == drawn_[i]) continue;
        drawn_[i] = cells[i];
        const CellLook look = cell_look(cells[i].attr, depth_);
        attr_t attrs = A_NORMAL;
        if (look.bold) attrs |= A_BOLD;
        if (look.reverse) attrs |= A_REVERSE;
        const wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(cells[i].ch)), L'\0'};
        cchar_t cc;
        setcchar(&cc, glyph, attrs, static_cast<short>(look.pair), nullptr);
        const int row = static_cast<int>(i) / cols;
        const int col = static_cast<int>(i) % cols;
        mvwadd_wch(stdscr, row, col, &cc);
    }
    wmove(stdscr, cursor_row_, cursor_col_);
    wnoutrefresh(stdscr);
    doupdate();
}

void TerminalBackend::show(const Screen& s, int cursor_col, int cursor_row) {
    shown_ = &s;
    cursor_col_ = cursor_col;
    cursor_row_ = cursor_row;
    dirty_ = true;
    check_resize();
    if (std::chrono::steady_clock::now() - last_draw_ >= kFrameInterval) draw();
}

void TerminalBackend::flush() {
    check_resize();
    if (dirty_ || drawn_.empty()) draw();
}

void TerminalBackend::tick() {
    if (!active_) return;
    check_resize();
    if (dirty_ && std::chrono::steady_clock::now() - last_draw_ >= kFrameInterval) draw();
}

int TerminalBackend::poll_key() {
    if (!active_) return -1;
    while (wait_input(0) == Wait::input) {
    }
    std::optional<int> key = decoder_.next(false);
    if (!key && decoder_.holding()) {
        // The start of a sequence or a lone ESC: the rest of a sequence follows at once,
        // so what is still missing after the escape delay never comes.
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - last_input_);
        const int left = escape_delay_ - static_cast<int>(held.count());
        if (left <= 0 || wait_input(left) == Wait::timeout)
            key = decoder_.next(true);
        else
            key = decoder_.next(false);
    }
    return key ? *key : -1;
}

void TerminalBackend::drop_keys() {
    if (!active_) return;
    while (wait_input(0) == Wait::input) {
    }
    while (decoder_.next(true)) {
    }
}

TerminalBackend::Wait TerminalBackend::wait_input(int timeout_ms) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_wakeup_fd(), POLLIN, 0}};
    const int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout_ms);
    if (n == 0) return Wait::timeout;
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return Wait::woken;  // a signal came
        throw std::runtime_error(std::string("the terminal cannot be waited for: ") + std::strerror(errno));
    }
    if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) drain_signal_wakeup();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[256];
        const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
        if (got > 0) {
            decoder_.feed(std::string_view(buf, static_cast<std::size_t>(got)));
            last_input_ = std::chrono::steady_clock::now();
            return Wait::input;
        }
        // The terminal is gone (hung up, or input closed): end as on a hangup.
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) throw Interrupted{SIGHUP};
    }
    return Wait::woken;
}

int TerminalBackend::read_key() {
    if (!active_) throw std::logic_error("read_key on a restored terminal");
    for (;;) {
        throw_if_signalled();
        check_resize();
        flush();
        std::optional<int> key = decoder_.next(false);
        if (!key && decoder_.holding()) {
            // The start of a sequence, or a lone ESC: wait the escape delay for the rest.
            if (wait_input(escape_delay_) == Wait::timeout) key = decoder_.next(true);
        } else if (!key) {
            wait_input(-1);
        }
        if (!key) continue;
        if (too_small_) {
            if (*key == kEsc) throw LeaveRequested{};
            continue;
        }
        return *key;
    }
}

void TerminalBackend::delay(int ms) {
    if (!active_) throw std::logic_error("delay on a restored terminal");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        throw_if_signalled();
        flush();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd fd = {signal_wakeup_fd(), POLLIN, 0};
        const int n = ::poll(&fd, fd.fd >= 0 ? 1 : 0, static_cast<int>(left.count()) + 1);
        if (n > 0) drain_signal_wakeup();
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            throw std::runtime_error(std::string("the delay cannot be waited for: ") + std::strerror(errno));
    }
}

// Last in the file: <term.h> defines a macro for every terminfo capability
// (`columns`, `lines`, ...), which would clash with the names above.
}  // namespace vorandel::platform

#include <term.h>

namespace vorandel::platform {

bool terminal_available(std::string& why) {
    if (!::isatty(STDIN_FILENO)) {
        why = "standard input is not a terminal";
        return false;
    }
    if (!::isatty(STDOUT_FILENO)) {
        why = "standard output is not a terminal";
        return false;
    }
    const std::string term = term_name();
    if (term.empty()) {
        why = "TERM is not set";
        return false;
    }
    int err = 0;
    if (setupterm(term.c_str(), STDOUT_FILENO, &err) != OK) {
        why = err == 0 ? "the terminal type TERM=" + term + " is not known"
                       : "the terminal database cannot be found";
        return false;
    }
    const char* cup = tigetstr("cup");
    const bool moves = cup && cup != reinterpret_cast<char*>(-1) && *cup;
    del_curterm(cur_term);
    if (!moves) {
        why = "the terminal type TERM=" + term + " cannot move the cursor";
        return false;
    }
    return true;
}

namespace {

std::string capability(const char* name) {
    const char* s = tigetstr(name);
    if (!s || s == reinterpret_cast<char*>(-1)) return {};
    return s;
}

std::string crash_reset() {
    std::string out = capability("sgr0") + capability("cnorm");
    const std::string normal = capability("rmcup");
    // Without a screen of its own, the shell's prompt goes on from a line of its own.
    return out + (normal.empty() ? "\r\n" : normal);
}

}  // namespace

}  // namespace vorandel::platform
