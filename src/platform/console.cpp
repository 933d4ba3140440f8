/*
 * Keeps a grid of character cells and applies the PC console's output rules to it. Text enters
 * through write() or write_cp437(), which sort control codes from glyphs; glyphs go into the cell
 * under the cursor, and wraps and line feeds may scroll the window. Operations that alter cells or
 * the cursor finish by passing the screen to the backend, while attribute changes only affect
 * later output. Window and cursor are 1-based, cells 0-based, so the drawing code converts between
 * them.
 */
#include "platform/console.h"

#include <algorithm>

#include "platform/cp437.h"

namespace vorandel::platform {

namespace {

constexpr std::uint8_t kBel = 7, kBs = 8, kLf = 10, kCr = 13;

// write() asks this about the code point before any conversion, so U+2022 is drawn as glyph 0x07
// while U+0007 is taken as BEL.
bool is_control(char32_t c) { return c == kBel || c == kBs || c == kLf || c == kCr; }

// PC Ctrl+@ (and Ctrl+2): the keyboard's way of giving the character 0, which the
// 0-then-scan-code protocol cannot hand out as an ordinary key.
constexpr int kCtrlAtScan = 0x03;

}  // namespace

Screen::Screen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

Console::Console(Backend& b)
    : backend_(b),
      screen_(b.columns(), b.rows()),
      window_{1, 1, b.columns(), b.rows()} {}

void Console::changed() const {
    // Window edge and cursor both count from 1, so each loses one: a window starting at column 10
    // with the cursor in column 3 gives screen column 11, counted from 0.
    backend_.show(screen_, window_.left - 1 + cursor_col_ - 1, window_.top - 1 + cursor_row_ - 1);
}

void Console::select_window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > screen_.columns() || bottom > screen_.rows() ||
        left > right || top > bottom)
        return;
    window_ = {left, top, right, bottom};
    cursor_col_ = cursor_row_ = 1;
    changed();
}

void Console::move_cursor(int col, int row) {
    if (col < 1 || row < 1 || col > window_.width() || row > window_.height()) return;
    cursor_col_ = col;
    cursor_row_ = row;
    changed();
}

void Console::clear_window() {
    // Starting at top - 1 and stopping before bottom turns the inclusive 1-based edges into
    // 0-based rows; the columns work alike.
    for (int row = window_.top - 1; row < window_.bottom; ++row)
        for (int col = window_.left - 1; col < window_.right; ++col)
            screen_.at(col, row) = Cell{' ', attr_};
    cursor_col_ = cursor_row_ = 1;
    changed();
}

void Console::set_foreground(int colour) {
    // Keeps the background and bit 7: 0x1E with colour 4 becomes 0x14.
    attr_ = static_cast<std::uint8_t>((attr_ & 0xF0) | (colour & 0x0F));
}

void Console::set_background(int colour) {
    // The mask 0x8F keeps the foreground and bit 7: 0x1E with colour 4 becomes 0x4E.
    attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((colour & 0x07) << 4));
}

void Console::scroll_window() {
    // Rows are copied from the top down, so each is read before it is overwritten. In a one-row
    // window this loop does nothing and only the blanking below takes effect.
    for (int row = window_.top - 1; row < window_.bottom - 1; ++row)
        for (int col = window_.left - 1; col < window_.right; ++col)
            screen_.at(col, row) = screen_.at(col, row + 1);
    for (int col = window_.left - 1; col < window_.right; ++col)
        screen_.at(col, window_.bottom - 1) = Cell{' ', attr_};
}

void Console::line_feed() {
    if (cursor_row_ < window_.height())
        ++cursor_row_;
    else
        scroll_window();
}

void Console::put_glyph(std::uint8_t ch) {
    screen_.at(window_.left - 1 + cursor_col_ - 1, window_.top - 1 + cursor_row_ - 1) =
        Cell{ch, attr_};
    // The wrap comes with the character that fills the right column, not with the next
    // one: the screens rely on a full-width row leaving the cursor at the start of the
    // next row, and on the 80th column of the bottom row scrolling the screen.
    if (cursor_col_ < window_.width()) {
        ++cursor_col_;
    } else {
        cursor_col_ = 1;
        line_feed();
    }
}

void Console::control(std::uint8_t code) {
    switch (code) {
    case kLf: line_feed(); break;
    case kCr: cursor_col_ = 1; break;
    case kBs:
        if (cursor_col_ > 1) --cursor_col_;
        break;
    default: break;  // BEL: no sound
    }
}

void Console::write(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        // next_utf8() moves pos on by at least one byte even on bad input, so the loop ends.
        auto c = next_utf8(utf8, pos);
        if (c && is_control(*c)) {
            control(static_cast<std::uint8_t>(*c));
            continue;
        }
        auto b = c ? unicode_to_cp437(*c) : std::nullopt;
        put_glyph(b ? *b : '?');
    }
    // The backend is told once for the whole string, not for every character.
    changed();
}

void Console::write_cp437(std::string_view bytes) {
    // Unsigned, so that bytes from 0x80 up keep their value as cp437 codes instead of turning
    // negative.
    for (unsigned char b : bytes) {
        if (is_control(b))
            control(b);
        else
            put_glyph(b);
    }
    changed();
}

namespace {

bool on_screen(const Screen& s, int l, int t, int r, int b) {
    return l >= 1 && t >= 1 && r <= s.columns() && b <= s.rows() && l <= r && t <= b;
}

std::size_t rect_cells(int l, int t, int r, int b) {
    // Both edges count: columns 3 to 5 and rows 2 to 3 make 3 * 2 = 6 cells.
    return static_cast<std::size_t>((r - l + 1) * (b - t + 1));
}

}  // namespace

bool Console::save_rect(int l, int t, int r, int b, std::vector<Cell>& buf) const {
    if (!on_screen(screen_, l, t, r, b)) return false;
    buf.clear();
    buf.reserve(rect_cells(l, t, r, b));
    for (int row = t - 1; row < b; ++row)
        for (int col = l - 1; col < r; ++col) buf.push_back(screen_.at(col, row));
    return true;
}

bool Console::put_rect(int l, int t, int r, int b, const std::vector<Cell>& buf) {
    // Both checks come before the first cell is written, so a refusal leaves the screen as it was.
    // A longer buffer is accepted and its surplus ignored.
    if (!on_screen(screen_, l, t, r, b) || buf.size() < rect_cells(l, t, r, b)) return false;
    auto it = buf.begin();
    for (int row = t - 1; row < b; ++row)
        for (int col = l - 1; col < r; ++col) screen_.at(col, row) = *it++;
    changed();
    return true;
}

void Console::bios_scroll(int lines, int left, int top, int right, int bottom, int attr) {
    // Clipping comes before the height is taken, so only rows on the screen count when lines is
    // compared with it.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, screen_.columns() - 1);
    bottom = std::min(bottom, screen_.rows() - 1);
    if (left > right || top > bottom) return;
    const int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;
    const Cell blank{' ', static_cast<std::uint8_t>(attr)};
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col)
            screen_.at(col, row) = row + lines <= bottom ? screen_.at(col, row + lines) : blank;
    changed();
}

int Console::read_key() {
    // The second half of an extended key is handed out before the backend is asked for another
    // one.
    if (pending_scan_ >= 0) {
        int scan = pending_scan_;
        pending_scan_ = -1;
        return scan;
    }
    int key = backend_.read_key();
    // A plain 0 would look like the first half of an extended key with no scan code to follow, so
    // it is sent as one: the caller gets 0, then 3.
    if (key == 0) key = kExtendedKey + kCtrlAtScan;
    if (key >= kExtendedKey) {
        // For example 0x13B returns 0 now and 0x3B on the next call.
        pending_scan_ = (key - kExtendedKey) & 0xFF;
        return 0;
    }
    return key & 0xFF;
}

std::string Console::dump_text() const {
    std::string out;
    for (int row = 0; row < screen_.rows(); ++row) {
        for (int col = 0; col < screen_.columns(); ++col)
            append_utf8(out, cp437_to_unicode(screen_.at(col, row).ch));
        out += '\n';
    }
    return out;
}

std::string Console::dump_attrs() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int row = 0; row < screen_.rows(); ++row) {
        for (int col = 0; col < screen_.columns(); ++col) {
            const std::uint8_t a = screen_.at(col, row).attr;
            // High digit first, background before foreground: 0x1E gives "1E".
            out += kHex[a >> 4];
            out += kHex[a & 0x0F];
        }
        out += '\n';
    }
    return out;
}

}  // namespace vorandel::platform
