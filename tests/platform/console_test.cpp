// The console's output rules and services, on the headless backend. The sequences are
// the ones the program's screens write (status line, progress message, pop-up box,
// main screen, internal-error text), checked cell by cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "support/headless.h"
#include "platform/signals.h"

using namespace vorandel::platform;

namespace {

// Row `row` (1-based) of the screen as UTF-8 text.
std::string row_text(const Console& c, int row) {
    // The text is UTF-8, in which a box glyph takes several bytes, so a byte index equals a column
    // only in rows of plain ASCII. Rows with other glyphs are compared whole or through bytes_at.
    std::string out;
    for (int col = 0; col < c.screen().columns(); ++col)
        append_utf8(out, cp437_to_unicode(c.screen().at(col, row - 1).ch));
    return out;
}

// n cell characters from column col (1-based) of a row, as cp437 bytes.
std::string bytes_at(const Console& c, int col, int row, int n) {
    // One byte per cell whatever the glyph, so positions here are columns.
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>(c.screen().at(col - 1 + i, row - 1).ch);
    return out;
}

std::uint8_t attr_at(const Console& c, int col, int row) {
    return c.screen().at(col - 1, row - 1).attr;
}

std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Columns from..to (1-based, inclusive) of a row of text that is plain ASCII there.
std::string cols(const std::string& ascii_row, int from, int to) {
    // Both ends count: from 3 to 3 is the single character at index 2.
    return ascii_row.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

// The backend stands before the console that is built on it, since members are constructed in this
// order and destroyed in reverse. Each test gets a fresh pair.
struct ConsoleTest : ::testing::Test {
    HeadlessBackend backend;
    Console con{backend};

    // Fills the whole screen with a pattern of letters in attribute 0x1E, so that
    // every change shows.
    void fill_screen() {
        con.set_attribute(0x1E);
        for (int row = 1; row <= 25; ++row) {
            con.move_cursor(1, row);
            // The bottom row gets 79 letters because an 80th would wrap and scroll the whole
            // screen. The cell in column 80 of row 25 therefore stays blank in the start
            // attribute. Row 1 holds a, row 9 i and row 25 y, which the expected texts below rely
            // on.
            std::string line(row == 25 ? 79 : 80, static_cast<char>('a' + (row - 1) % 26));
            con.write(line);
        }
        con.restore_start_attribute();
    }
};

}  // namespace

TEST_F(ConsoleTest, StartsBlankInTheStartAttributeWithTheWholeScreenAsWindow) {
    EXPECT_EQ(con.screen().columns(), 80);
    EXPECT_EQ(con.screen().rows(), 25);
    for (const Cell& cell : con.screen().cells()) EXPECT_EQ(cell, (Cell{' ', 0x07}));
    EXPECT_EQ(con.attribute(), 0x07);
    auto w = con.window();
    // Window edges are 1-based and inclusive, while the cursor is counted from the window's own
    // corner.
    EXPECT_EQ((std::vector<int>{w.left, w.top, w.right, w.bottom}), (std::vector<int>{1, 1, 80, 25}));
    EXPECT_EQ(con.cursor_col(), 1);
    EXPECT_EQ(con.cursor_row(), 1);
}

TEST_F(ConsoleTest, RowOfTheWindowsWidthWrapsAtOnceToTheNextRow) {
    // Columns 3 to 22 and rows 6 to 20 make a window of 20 by 15.
    con.select_window(3, 6, 22, 20);
    con.write(std::string(20, 'x'));
    // The wrap happens with the twentieth character itself, not when the next one arrives.
    EXPECT_EQ(con.cursor_col(), 1);
    EXPECT_EQ(con.cursor_row(), 2);
    con.write("y");
    EXPECT_EQ(cols(row_text(con, 6), 1, 24), "  " + std::string(20, 'x') + "  ");
    EXPECT_EQ(cols(row_text(con, 7), 1, 4), "  y ");
    // A full row followed by a line end leaves an empty row: the wrap has moved already.
    con.clear_window();
    con.write(std::string(20, 'x') + "\r\nz");
    EXPECT_EQ(con.cursor_row(), 3);
    EXPECT_EQ(cols(row_text(con, 7), 3, 22), spaces(20));
    EXPECT_EQ(cols(row_text(con, 8), 3, 3), "z");
}

TEST_F(ConsoleTest, PopupBoxOfFourFullLinesAndOneShortFillsWithoutScrolling) {
    fill_screen();
    // The first four lines are 40 columns wide, the width of the window, and wrap by themselves,
    // so they carry no line ends. The last is 39 wide: a fortieth character on the bottom row
    // would scroll the top of the box away.
    const std::vector<std::string> lines = {
        " ╔════════════════════════════════════╗ ",
        " ║                                    ║ ",
        " ║ No DXF files selected  Hit any key ║ ",
        " ║                                    ║ ",
        " ╚════════════════════════════════════╝",
    };
    // The shadow has the size of the box but lies one column right and one row down. Drawn first,
    // it is then covered by the box except for its right column and bottom row.
    con.set_background(kBlack);
    con.select_window(21, 11, 60, 15);
    con.clear_window();
    con.set_background(kGreen);
    con.select_window(20, 10, 59, 14);
    con.clear_window();
    for (const auto& line : lines) con.write(line);

    for (int i = 0; i < 5; ++i) {
        std::string row = row_text(con, 10 + i);
        // Columns 20 to 59 hold the line (UTF-8: compare through cp437 bytes).
        std::string bytes;
        for (int col = 20; col <= 59; ++col) bytes += static_cast<char>(con.screen().at(col - 1, 9 + i).ch);
        std::string want = utf8_to_cp437(lines[static_cast<std::size_t>(i)]);
        // Pads the last line of 39 bytes with the blank that clear_window left in its column 40.
        want.resize(40, ' ');
        EXPECT_EQ(bytes, want) << "row " << 10 + i;
        // Green background 2 over the light grey foreground 7 of the start attribute.
        EXPECT_EQ(attr_at(con, 20, 10 + i), 0x27);
    }
    EXPECT_EQ(con.cursor_col(), 40);
    EXPECT_EQ(con.cursor_row(), 5);
    // Nothing scrolled: the row above the box and the shadow are as drawn.
    EXPECT_EQ(row_text(con, 9), std::string(80, 'i'));
    EXPECT_EQ(con.screen().at(59, 14), (Cell{' ', 0x07}));  // shadow, column 60 row 15
    // Column 20 lies just left of the shadow, so row 15 still shows its fill letter o there.
    EXPECT_EQ(con.screen().at(19, 14).ch, 'o');              // left of the shadow
    EXPECT_EQ(con.screen().at(60, 10).ch, 'k');              // right of the box
}

TEST_F(ConsoleTest, EightiethColumnOfTheBottomRowScrollsTheScreen) {
    // Each row of 80 wraps at once, so the 24 rows leave the cursor at the start of row 25 with
    // nothing scrolled. The 79 marks that follow stop one cell short of the scroll.
    for (int row = 0; row < 24; ++row) con.write(std::string(80, static_cast<char>('A' + row)));
    con.write(std::string(79, '!'));
    EXPECT_EQ(row_text(con, 1), std::string(80, 'A'));
    EXPECT_EQ(cols(row_text(con, 25), 1, 80), std::string(79, '!') + " ");
    EXPECT_EQ(con.cursor_col(), 80);
    EXPECT_EQ(con.cursor_row(), 25);

    // Changed just before the last cell is filled, so that the row scrolled in can be told apart:
    // it takes the attribute current at the scroll, 0x17, not the one it had before.
    con.set_background(kBlue);
    con.write("?");
    EXPECT_EQ(row_text(con, 1), std::string(80, 'B'));
    EXPECT_EQ(row_text(con, 24), std::string(79, '!') + "?");
    EXPECT_EQ(row_text(con, 25), spaces(80));
    EXPECT_EQ(attr_at(con, 1, 25), 0x17);
    EXPECT_EQ(con.cursor_col(), 1);
    EXPECT_EQ(con.cursor_row(), 25);
}

// showstatus: the status window is one row of 77 columns; its leading line end, the
// wrap after the 77th blank and the second line end each scroll the row away.
TEST_F(ConsoleTest, StatusLineSequenceLeavesTheTextFromScreenColumnThree) {
    con.set_background(kBlue);
    con.set_foreground(kYellow);
    con.move_cursor(1, 23);
    // The frame row is exactly 80 columns wide, so the wrap puts the next text on row 24.
    con.write("║" + spaces(78) + "║");
    con.write("Old status text that must go");  // row 24 onwards, not in the way
    con.select_window(3, 23, 79, 23);
    con.write("Queue: 7 - something longer that was there before");

    con.set_foreground(kLightGrey);
    con.set_background(kBlue);
    con.select_window(3, 23, 79, 23);
    const std::string status = "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0";
    // The window holds 77 columns, so the 78th blank lands in column 1 of a fresh row and is
    // scrolled away by the next line end. The status then starts at window column 1, which is
    // screen column 3.
    con.write("\r\n" + spaces(78));
    con.write("\r\n" + status);

    // Frame, one untouched blank in column 2, the status padded to the window's 77 columns, and
    // the frame again: 80 in all.
    std::string want = "║ " + status + spaces(77 - static_cast<int>(status.size())) + "║";
    EXPECT_EQ(row_text(con, 23), want);
    EXPECT_EQ(attr_at(con, 2, 23), 0x1E);   // left of the window: as drawn
    for (int col = 3; col <= 79; ++col) EXPECT_EQ(attr_at(con, col, 23), 0x17) << col;
    EXPECT_EQ(attr_at(con, 80, 23), 0x1E);
    EXPECT_EQ(con.cursor_col(), static_cast<int>(status.size()) + 1);
    EXPECT_EQ(con.cursor_row(), 1);
    EXPECT_EQ(row_text(con, 22), spaces(80));  // the scrolling stayed inside the window
}

// statmsg: 78 blanks, then "\r\n  " and the message: the message from screen column 5.
TEST_F(ConsoleTest, ProgressMessageSequenceLeavesTheMessageFromScreenColumnFive) {
    con.select_window(3, 23, 79, 23);
    con.write("Queue: 1 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0");
    con.set_background(kBlue);
    con.select_window(3, 23, 79, 23);
    con.write(spaces(78) + "\r\n  " + "Processing ABC.DXF HEADER section");
    // The four blanks are the two columns left of the window and the two written before the
    // message. With 33 characters of message and 43 blanks the row is 80 wide.
    EXPECT_EQ(row_text(con, 23), "    Processing ABC.DXF HEADER section" + spaces(43));
    EXPECT_EQ(attr_at(con, 3, 23), 0x17);
    EXPECT_EQ(attr_at(con, 79, 23), 0x17);
    EXPECT_EQ(attr_at(con, 80, 23), 0x07);
}

TEST_F(ConsoleTest, LineFeedKeepsTheColumnAndCarriageReturnGoesToColumnOne) {
    fill_screen();
    con.select_window(1, 1, 80, 25);
    // The first line feed moves to row 2. After the text, \n goes down in the same column and \r
    // brings it back to column 1. The second text is 38 characters long and the two line feeds
    // keep its column, hence the cursor at column 39 of row 5.
    con.write("\nVorandel terminated with internal error(s)\n\r   ERROR : Popup failed to get gettext\n\n");
    EXPECT_EQ(cols(row_text(con, 1), 1, 3), "aaa");
    EXPECT_EQ(cols(row_text(con, 2), 1, 44), "Vorandel terminated with internal error(s)bb");
    EXPECT_EQ(cols(row_text(con, 3), 1, 40), "   ERROR : Popup failed to get gettextcc");
    EXPECT_EQ(con.cursor_col(), 39);
    EXPECT_EQ(con.cursor_row(), 5);

    con.select_window(10, 10, 20, 12);
    con.move_cursor(5, 1);
    // Window column 5 is screen column 14. After ab the line feed keeps window column 7, so cd
    // lands in screen columns 16 and 17, and the carriage return puts E at the window's left edge,
    // column 10.
    con.write("ab\ncd\rE");
    EXPECT_EQ(cols(row_text(con, 10), 14, 15), "ab");
    EXPECT_EQ(cols(row_text(con, 11), 10, 18), "Ekkkkkcdk");
}

TEST_F(ConsoleTest, ScrollingAtTheBottomBlanksTheNewRowInTheCurrentAttribute) {
    fill_screen();
    con.select_window(5, 3, 9, 4);  // 5 columns, 2 rows
    con.set_attribute(0x2F);
    // Fills the upper row only; the wrap goes to the second row and nothing scrolls yet.
    con.write("11111");
    EXPECT_EQ(con.cursor_row(), 2);
    con.write("22222");             // fills the bottom row: the wrap scrolls at once
    EXPECT_EQ(cols(row_text(con, 3), 4, 10), "c22222c");
    EXPECT_EQ(cols(row_text(con, 4), 4, 10), "d     d");
    EXPECT_EQ(attr_at(con, 5, 4), 0x2F);
    con.write("33");
    // The text 33 moves up with its own attribute 0x2F, while the new bottom row gets the red
    // background with the foreground kept, 0x4F.
    con.set_background(kRed);
    con.write("\n");                // LF on the bottom row: scrolls, keeps the column
    EXPECT_EQ(cols(row_text(con, 3), 4, 10), "c33   c");
    EXPECT_EQ(cols(row_text(con, 4), 4, 10), "d     d");
    EXPECT_EQ(attr_at(con, 5, 3), 0x2F);
    for (int col = 5; col <= 9; ++col) EXPECT_EQ(attr_at(con, col, 4), 0x4F);
    EXPECT_EQ(attr_at(con, 10, 4), 0x1E);
    EXPECT_EQ(row_text(con, 2), std::string(80, 'b'));  // outside the window: untouched
    EXPECT_EQ(row_text(con, 5), std::string(80, 'e'));
    EXPECT_EQ(con.cursor_col(), 3);
    EXPECT_EQ(con.cursor_row(), 2);
}

TEST_F(ConsoleTest, BackspaceStopsAtColumnOneAndBellIsSilent) {
    con.select_window(3, 2, 10, 3);
    // A backspace only moves the cursor back; the b disappears because X is written over it.
    con.write("ab\bX");
    EXPECT_EQ(cols(row_text(con, 2), 3, 6), "aX  ");
    // The cursor stands in column 3, so two of the four backspaces have no effect. The bell takes
    // no cell, so Z follows Y directly.
    con.write("\b\b\b\bY\aZ");
    EXPECT_EQ(cols(row_text(con, 2), 3, 6), "YZ  ");
    EXPECT_EQ(con.cursor_col(), 3);
}

TEST_F(ConsoleTest, CursorMovesOutsideTheWindowAreIgnored) {
    con.select_window(3, 6, 22, 20);  // 20 x 15
    con.move_cursor(4, 5);
    struct Move {
        int col, row;
    };
    // Most moves have one coordinate in range, which shows that a bad move is dropped whole rather
    // than applied in part. The last, 80 by 25, would be valid on the screen but not in this
    // window.
    for (Move m : {Move{0, 1}, Move{1, 0}, Move{21, 1}, Move{1, 16}, Move{-3, -3}, Move{80, 25}}) {
        con.move_cursor(m.col, m.row);
        EXPECT_EQ(con.cursor_col(), 4) << m.col << "," << m.row;
        EXPECT_EQ(con.cursor_row(), 5) << m.col << "," << m.row;
    }
    con.move_cursor(20, 15);
    EXPECT_EQ(con.cursor_col(), 20);
    EXPECT_EQ(con.cursor_row(), 15);
    // The last column, one row above the bottom: the wrap finds a row below and needs no scroll.
    con.move_cursor(20, 14);
    con.write("*");
    EXPECT_EQ(con.screen().at(21, 18).ch, '*');  // screen column 22, row 19
    EXPECT_EQ(con.cursor_col(), 1);
    EXPECT_EQ(con.cursor_row(), 15);
    // The backend is told where the cursor is, in 0-based screen coordinates.
    con.move_cursor(1, 1);
    // Window column 1 and row 1 are screen column 3 and row 6, sent to the backend as 2 and 5.
    EXPECT_EQ(backend.cursor_col(), 2);
    EXPECT_EQ(backend.cursor_row(), 5);
}

TEST_F(ConsoleTest, SelectingAWindowMovesTheCursorToItsCornerAndBadWindowsAreIgnored) {
    con.select_window(67, 20, 79, 20);
    con.write("ABC");
    // Selecting the same window again still resets the cursor, which the text had moved to column
    // 4.
    con.select_window(67, 20, 79, 20);
    EXPECT_EQ(con.cursor_col(), 1);
    EXPECT_EQ(con.cursor_row(), 1);
    con.move_cursor(3, 1);
    // Left edge off the screen, right edge and bottom edge beyond it, then left after right and
    // top below bottom. A refused window leaves both the earlier window and the cursor as they
    // were.
    for (auto w : std::vector<std::vector<int>>{{0, 1, 10, 10}, {1, 1, 81, 25}, {1, 1, 80, 26},
                                                {10, 1, 9, 5}, {1, 5, 10, 4}}) {
        con.select_window(w[0], w[1], w[2], w[3]);
        EXPECT_EQ(con.window().left, 67);
        EXPECT_EQ(con.cursor_col(), 3);
    }
}

TEST_F(ConsoleTest, ClearWindowBlanksOnlyTheWindowInTheCurrentAttribute) {
    fill_screen();
    con.set_background(kRed);
    con.set_foreground(kLightGrey);
    con.select_window(3, 6, 22, 20);
    con.move_cursor(5, 5);
    con.clear_window();
    EXPECT_EQ(con.cursor_col(), 1);
    EXPECT_EQ(con.cursor_row(), 1);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            // The screen itself is read with 0-based coordinates, the loops count from 1.
            const Cell& cell = con.screen().at(col - 1, row - 1);
            const bool inside = col >= 3 && col <= 22 && row >= 6 && row <= 20;
            if (col == 80 && row == 25) continue;  // fill_screen leaves it
            if (inside)
                EXPECT_EQ(cell, (Cell{' ', 0x47}));
            else
                EXPECT_EQ(cell.attr, 0x1E);
        }
}

TEST_F(ConsoleTest, AttributeChangesTouchOnlyTheirPart) {
    struct Step {
        const char* what;
        void (*apply)(Console&);
        std::uint8_t attr;
    };
    // The steps run in order on one console, so each expected value builds on the one before. The
    // low four bits are the foreground, with bit 3 as intensity, and the background sits above
    // them: low intensity turns 0x1E into 0x16, background 9 is cut to 1, and foreground 0x1F to
    // 0x0F.
    const Step steps[] = {
        {"background red", [](Console& c) { c.set_background(kRed); }, 0x47},
        {"foreground yellow", [](Console& c) { c.set_foreground(kYellow); }, 0x4E},
        {"background blue", [](Console& c) { c.set_background(kBlue); }, 0x1E},
        {"low intensity", [](Console& c) { c.low_intensity(); }, 0x16},
        {"low intensity again", [](Console& c) { c.low_intensity(); }, 0x16},
        {"background 9 takes its low bits", [](Console& c) { c.set_background(9); }, 0x16},
        {"foreground 0x1F takes its low bits", [](Console& c) { c.set_foreground(0x1F); }, 0x1F},
        {"start attribute", [](Console& c) { c.restore_start_attribute(); }, 0x07},
        {"white, then low intensity", [](Console& c) { c.set_foreground(kWhite); c.low_intensity(); }, 0x07},
    };
    for (const Step& s : steps) {
        s.apply(con);
        EXPECT_EQ(con.attribute(), s.attr) << s.what;
    }
    con.set_attribute(0x1E);
    con.write("x");
    EXPECT_EQ(con.screen().at(0, 0), (Cell{'x', 0x1E}));
}

TEST_F(ConsoleTest, SaveAndPutRestoreTheScreenExactly) {
    fill_screen();
    con.select_window(3, 6, 22, 20);
    con.move_cursor(4, 2);
    const std::string before_text = con.dump_text();
    const std::string before_attrs = con.dump_attrs();

    std::vector<Cell> saved;
    ASSERT_TRUE(con.save_rect(20, 10, 60, 15, saved));
    // Both edges are included: 41 columns by 6 rows, stored row by row, so index 41 starts the
    // second row.
    ASSERT_EQ(saved.size(), 41u * 6u);
    EXPECT_EQ(saved[0], (Cell{'j', 0x1E}));      // column 20, row 10
    EXPECT_EQ(saved[41], (Cell{'k', 0x1E}));     // column 20, row 11: row by row

    con.set_background(kGreen);
    con.select_window(20, 10, 59, 14);
    con.clear_window();
    con.write("covering text");
    // Makes sure that the covering changed the screen, since otherwise the comparison after
    // put_rect would prove nothing.
    ASSERT_NE(con.dump_text(), before_text);

    // Drawing the box moved the window and the cursor. They are set again by hand because put_rect
    // restores cells only.
    con.select_window(3, 6, 22, 20);
    con.move_cursor(4, 2);
    ASSERT_TRUE(con.put_rect(20, 10, 60, 15, saved));
    EXPECT_EQ(con.dump_text(), before_text);
    EXPECT_EQ(con.dump_attrs(), before_attrs);
    EXPECT_EQ(con.cursor_col(), 4);   // putting back leaves cursor and window alone
    EXPECT_EQ(con.window().left, 3);

    // The whole screen round trip.
    ASSERT_TRUE(con.save_rect(1, 1, 80, 25, saved));
    // A rectangle of the whole screen has the same cell order as the screen's own storage.
    EXPECT_EQ(saved, con.screen().cells());
}

TEST(ConsoleRects, SaveAndPutFailWhenTheRectangleIsNotWhollyOnTheScreen) {
    // The rectangle is given as left, top, right and bottom, 1-based and inclusive; ok tells
    // whether it lies wholly on a screen of the given size.
    struct Case {
        int columns, rows;
        int l, t, r, b;
        bool ok;
    };
    const Case cases[] = {
        {80, 25, 20, 10, 60, 15, true},   // the pop-up box
        {80, 25, 10, 5, 71, 21, true},    // the help screen
        {80, 25, 1, 1, 80, 25, true},
        {80, 25, 0, 1, 10, 10, false},
        {80, 25, 1, 0, 10, 10, false},
        {80, 25, 1, 1, 81, 25, false},
        {80, 25, 1, 1, 80, 26, false},
        {80, 25, 30, 10, 29, 12, false},  // empty
        {80, 25, 30, 12, 40, 11, false},
        {40, 25, 20, 10, 60, 15, false},  // narrow screen
        {80, 14, 20, 10, 60, 15, false},  // short screen
        {80, 24, 10, 5, 71, 21, true},
        {80, 24, 1, 1, 80, 25, false},    // the 80x24 terminal
        {70, 25, 10, 5, 71, 21, false},
    };
    for (const Case& c : cases) {
        HeadlessBackend backend(c.columns, c.rows);
        Console con(backend);
        // Three marked cells, a size that no valid rectangle here has, so a failed save that
        // resized or wrote the buffer would show.
        std::vector<Cell> buf(3, Cell{'q', 0x11});
        const auto untouched = buf;
        EXPECT_EQ(con.save_rect(c.l, c.t, c.r, c.b, buf), c.ok)
            << c.columns << "x" << c.rows << " " << c.l << "," << c.t << "," << c.r << "," << c.b;
        if (!c.ok) {
            EXPECT_EQ(buf, untouched);
        }
        // As many cells as the screen has, enough for any rectangle that fits, so a valid case
        // cannot fail for want of data. The mark # occurs nowhere else on the blank screen.
        std::vector<Cell> fill(static_cast<std::size_t>(c.columns * c.rows), Cell{'#', 0x4F});
        EXPECT_EQ(con.put_rect(c.l, c.t, c.r, c.b, fill), c.ok);
        if (!c.ok) {
            EXPECT_EQ(con.dump_text().find('#'), std::string::npos);
        }
    }
}

TEST(ConsoleRects, PutFailsOnABufferTooSmallAndChangesNothing) {
    HeadlessBackend backend;
    Console con(backend);
    // The rectangle needs 41 * 6 = 246 cells and the buffer is one short. A put that copied until
    // the data ran out would leave marks behind.
    std::vector<Cell> buf(41 * 6 - 1, Cell{'#', 0x4F});
    EXPECT_FALSE(con.put_rect(20, 10, 60, 15, buf));
    EXPECT_EQ(con.dump_text().find('#'), std::string::npos);
}

TEST_F(ConsoleTest, BiosScrollMovesTheRectangleUpOrBlanksIt) {
    // The queue panel: columns 66-77, rows 5-19 counted from 0, blanked in red on blue.
    auto draw_panel = [&] {
        con.set_attribute(0x1E);
        // Rows count from 0 as in bios_scroll, so the cursor moves add 1. The fifteen rows get the
        // letters A to O.
        for (int row = 5; row <= 19; ++row) {
            con.move_cursor(66 + 1, row + 1);
            con.write(std::string(12, static_cast<char>('A' + row - 5)));
        }
        // A window and a cursor away from the panel, to show that the scroll works in screen
        // coordinates and disturbs neither.
        con.select_window(3, 6, 22, 20);
        con.move_cursor(2, 3);
    };
    // Takes one column more on either side of the panel, so a scroll that reaches too far shows
    // up.
    auto panel_row = [&](int row0) { return cols(row_text(con, row0 + 1), 66, 79); };
    struct Case {
        int lines;
        std::vector<std::string> rows;  // rows 5, 6, 18 and 19 of columns 65-78
    };
    const std::string blank = " " + spaces(12) + " ";
    // Scrolling by 1 brings B to the top and O to row 18; by 3 it brings D to the top and blanks
    // the last three rows. A count of 0 blanks everything, as do 15, the full height, and 16,
    // which is beyond it.
    const Case cases[] = {
        {1, {" BBBBBBBBBBBB ", " CCCCCCCCCCCC ", " OOOOOOOOOOOO ", blank}},
        {3, {" DDDDDDDDDDDD ", " EEEEEEEEEEEE ", blank, blank}},
        {0, {blank, blank, blank, blank}},
        {15, {blank, blank, blank, blank}},
        {16, {blank, blank, blank, blank}},
    };
    for (const Case& c : cases) {
        // Each case starts again from a blank screen, as the one before leaves its panel and a
        // small window behind.
        con.select_window(1, 1, 80, 25);
        con.restore_start_attribute();
        con.clear_window();
        draw_panel();
        // Differs from the 0x14 passed to the scroll, which proves that the freed rows take the
        // argument and not the current attribute.
        con.set_attribute(0x07);
        con.bios_scroll(c.lines, 66, 5, 77, 19, 0x14);
        EXPECT_EQ(panel_row(5), c.rows[0]) << c.lines;
        EXPECT_EQ(panel_row(6), c.rows[1]) << c.lines;
        EXPECT_EQ(panel_row(18), c.rows[2]) << c.lines;
        EXPECT_EQ(panel_row(19), c.rows[3]) << c.lines;
        EXPECT_EQ(attr_at(con, 67, 20), 0x14) << c.lines;  // freed row in the given attribute
        EXPECT_EQ(cols(row_text(con, 5), 66, 79), spaces(14)) << c.lines;  // row above
        EXPECT_EQ(con.cursor_col(), 2);
        EXPECT_EQ(con.cursor_row(), 3);
        EXPECT_EQ(con.window().left, 3);
        EXPECT_EQ(con.attribute(), 0x07);
    }
}

TEST_F(ConsoleTest, WriteTurnsUtf8IntoCp437AndWriteCp437TakesBytesAsTheyStand) {
    // Twenty-five characters give twenty-five cells. The euro sign has no place in cp437 and
    // becomes a question mark.
    con.write("╔═╗║╚╝╦╩╠╣─│┌┐└┘░▒▓█ü€☺◙x");
    EXPECT_EQ(bytes_at(con, 1, 1, 25),
              "\xC9\xCD\xBB\xBA\xC8\xBC\xCB\xCA\xCC\xB9\xC4\xB3\xDA\xBF\xC0\xD9"
              "\xB0\xB1\xB2\xDB\x81?\x01\x0Ax");
    EXPECT_EQ(con.cursor_row(), 1);  // the glyph of 0x0A is drawn, it is no line feed

    con.move_cursor(1, 3);
    // Escape and 0x7F are drawn as glyphs, but the line feed still moves the cursor: four cells
    // put it in column 5, and it goes on there in row 4.
    con.write_cp437("\xC9\xCD\x1B\x81\n\x7F");
    EXPECT_EQ(bytes_at(con, 1, 3, 4), "\xC9\xCD\x1B\x81");
    EXPECT_EQ(bytes_at(con, 5, 4, 1), "\x7F");  // the LF kept the column
    // 0xFF can never occur in UTF-8 and 0xC3 lacks its second byte; each becomes one question mark
    // and the blank after them survives.
    con.write("bad \xFF\xC3 utf-8");
    EXPECT_EQ(bytes_at(con, 6, 4, 12), "bad ?? utf-8");
}

TEST_F(ConsoleTest, DumpsGiveOneLinePerRow) {
    con.set_attribute(0x1E);
    con.write("╔A");
    const std::string text = con.dump_text();
    const std::string attrs = con.dump_attrs();
    // The last row ends in a line end too.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    EXPECT_EQ(text.substr(0, text.find('\n')), "╔A" + spaces(78));
    std::string first_row = "1E1E";
    for (int i = 0; i < 78; ++i) first_row += "07";
    EXPECT_EQ(attrs.substr(0, attrs.find('\n')), first_row);
    // Two hex digits for each of the 80 cells and a line end make 161 characters a row.
    EXPECT_EQ(attrs.size(), 25u * 161u);
}

TEST(ConsoleKeys, ExtendedKeysComeAsZeroThenTheScanCode) {
    HeadlessBackend backend;
    Console con(backend);
    backend.push_scan(0x3B);
    backend.push_key('y');
    backend.push_key(27);
    backend.push_key(0);  // NUL from the keyboard: Ctrl+@, 0 then 03h as on the PC
    backend.push_scan(0x68);
    // Six scripted keys give eight values, since an extended key takes two calls of read_key:
    // first 0, then the scan code.
    const std::vector<int> want = {0, 0x3B, 'y', 27, 0, 0x03, 0, 0x68};
    std::vector<int> got;
    for (std::size_t i = 0; i < want.size(); ++i) got.push_back(con.read_key());
    EXPECT_EQ(got, want);
    // With the script used up, a further wait throws instead of blocking the test.
    EXPECT_THROW(con.read_key(), ScriptExhausted);
}

TEST(ConsoleKeys, ScriptActionsSeeTheScreenTheProgramWaitsOn) {
    HeadlessBackend backend;
    Console con(backend);
    std::string seen;
    // The action runs inside the first read_key, after the write below, and finds a screen already
    // handed to the backend. It gives no key itself, so the same call goes on to return the a.
    backend.push_action([&] { seen = backend.last_screen() ? "shown" : "nothing"; });
    backend.push_key('a');
    backend.push_signal(15);
    backend.push_leave();
    con.write("hello");
    EXPECT_EQ(con.read_key(), 'a');
    EXPECT_EQ(seen, "shown");
    EXPECT_EQ(backend.last_screen(), &con.screen());
    // Caught by hand rather than with EXPECT_THROW in order to read the signal number; FAIL covers
    // the case that read_key returns normally.
    try {
        con.read_key();
        FAIL() << "no Interrupted";
    } catch (const Interrupted& e) {
        EXPECT_EQ(e.signo, 15);
    }
    EXPECT_THROW(con.read_key(), LeaveRequested);
    // One wait for each read_key call, including the two that ended in an exception; the action
    // adds none.
    EXPECT_EQ(backend.key_waits(), 3);
}

TEST(ConsoleKeys, DelayAdvancesTheVirtualClockAndColourIsSettable) {
    HeadlessBackend backend;
    Console con(backend);
    // The headless clock only adds up the delays, 1500 + 20.
    con.delay(1500);
    con.delay(20);
    EXPECT_EQ(backend.now_ms(), 1520);
    EXPECT_TRUE(con.colour());
    // The console follows a change made in the backend after it was constructed.
    backend.set_colour(false);
    EXPECT_FALSE(con.colour());
}
