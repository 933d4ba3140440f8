// Helpers for the tests of the interactive mode: a session over a headless backend, and
// a grid of expected cells built from the screens' texts and colours.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixedclock.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "support/headless.h"
#include "platform/keys.h"
#include "shell/interactive.h"

namespace stest {

using namespace vorandel;
namespace scan = platform::scan;

// A screen's cells, to build an expected screen and to compare one with it: text() and
// attrs() read as the console's dump_text() and dump_attrs() do, so that a mismatch is
// shown as a diff of rows.
class Grid {
public:
    Grid(int columns, int rows, platform::Cell fill = {})
        : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows), fill) {}
    explicit Grid(const platform::Screen& s) : columns_(s.columns()), rows_(s.rows()), cells_(s.cells()) {}

    platform::Cell& at(int col, int row) { return cells_[static_cast<std::size_t>((row - 1) * columns_ + col - 1)]; }
    // UTF-8 text from column col of a row (1-based), each character one cell, in attr.
    void write(int col, int row, std::string_view utf8, std::uint8_t attr) {
        for (unsigned char ch : platform::utf8_to_cp437(utf8)) at(col++, row) = {ch, attr};
    }
    // The attribute of every cell of the rectangle, its characters kept.
    void paint(int l, int t, int r, int b, std::uint8_t attr) {
        for (int row = t; row <= b; ++row)
            for (int col = l; col <= r; ++col) at(col, row).attr = attr;
    }
    void blank(int l, int t, int r, int b, std::uint8_t attr) {
        for (int row = t; row <= b; ++row)
            for (int col = l; col <= r; ++col) at(col, row) = {' ', attr};
    }

    std::string text() const {
        std::string out;
        for (int i = 0; i < columns_ * rows_; ++i) {
            platform::append_utf8(out, platform::cp437_to_unicode(cells_[static_cast<std::size_t>(i)].ch));
            if ((i + 1) % columns_ == 0) out += '\n';
        }
        return out;
    }
    std::string attrs() const {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string out;
        for (int i = 0; i < columns_ * rows_; ++i) {
            const std::uint8_t a = cells_[static_cast<std::size_t>(i)].attr;
            out += kHex[a >> 4];
            out += kHex[a & 0x0F];
            if ((i + 1) % columns_ == 0) out += '\n';
        }
        return out;
    }
    const std::vector<platform::Cell>& cells() const { return cells_; }

private:
    int columns_;
    int rows_;
    std::vector<platform::Cell> cells_;
};

// The cells and the attributes of two screens are the same.
inline void expect_screen(const Grid& actual, const Grid& expected, const std::string& what) {
    EXPECT_EQ(actual.text(), expected.text()) << what;
    EXPECT_EQ(actual.attrs(), expected.attrs()) << what;
}

inline std::uint8_t attr(int bg, int fg) { return static_cast<std::uint8_t>(bg << 4 | fg); }

// One interactive session over a headless backend of any size. The keys are scripted;
// run() goes until the script is used up (then it gives -1) or the program ends.
struct Session {
    explicit Session(bool colour = true, int columns = 80, int rows = 25) : backend(columns, rows) {
        backend.set_colour(colour);
    }

    platform::HeadlessBackend backend;
    platform::FixedClock clock{725900000};
    shell::Interactive ui{backend, clock};

    int run() {
        try {
            return ui.run();
        } catch (const platform::ScriptExhausted&) {
            return -1;
        }
    }
    Session& scan(int code) {
        backend.push_scan(code);
        return *this;
    }
    Session& key(int code) {
        backend.push_key(code);
        return *this;
    }
    Session& then(std::function<void()> action) {
        backend.push_action(std::move(action));
        return *this;
    }

    platform::Console& console() { return ui.console(); }
    Grid grid() { return Grid(console().screen()); }
    // Columns from..to (1-based) of a row as UTF-8 text.
    std::string text(int row, int from = 1, int to = 80) {
        std::string out;
        for (int col = from; col <= to; ++col)
            platform::append_utf8(out, platform::cp437_to_unicode(console().screen().at(col - 1, row - 1).ch));
        return out;
    }
    // The status line, trailing blanks cut.
    std::string status() {
        std::string s = text(23, 3, 79);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // The cursor in window-relative terms and the current window, as one value.
    std::vector<int> place() {
        auto w = console().window();
        return {w.left, w.top, w.right, w.bottom, console().cursor_col(), console().cursor_row()};
    }
};

// The selection panel current with the cursor at (col, row) within it.
inline std::vector<int> in_panel(int col, int row) { return {3, 6, 22, 20, col, row}; }

}  // namespace stest
