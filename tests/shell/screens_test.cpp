// The screens of the interactive mode on a headless backend, compared cell by cell
// (characters and attributes) with the texts and colours they are made of.
#include <gtest/gtest.h>

#include "dxf/translate.h"
#include "interactive_session.h"
#include "platform/cp437.h"
#include "shell/screens.h"
#include "support/testsupport.h"

using namespace stest;
using vorandel::queue::ColourSet;
namespace text = vorandel::shell::screens;
namespace box = vorandel::queue;  // the message box belongs to the screens the queue draws on

namespace {

// The screens' texts as the program must show them, copied here on their own so that a
// slip in the program's copy shows.
const char* const kRows2to24[] = {
    "║                    * * *  V O R A N D E L  R 12  * * *                       ║",
    "╚══════════════════════╦════════════════════════════════════════╦══════════════╝",
    "                       ║ OPTIONS:-                              ║               ",
    "╔═ DXF FILE SELECTION ═╣ F11 - Back to AutoCAD 12 (Shift+F11)   ╠═ DXF  QUEUE ═╗",
    "║                      ║ F1  - Select DXF files to translate    ║              ║",
    "║                      ║ F2  - Start translation of DXF files   ║              ║",
    "║                      ║ F3  - Clear all entries in DXF queue   ║              ║",
    "║                      ║ F4  - Select all DXF files in directory║              ║",
    "║                      ║ F5  - Turbo mode (no display of DXF)   ║              ║",
    "║                      ║ F10 - Toggle log file on/off           ║              ║",
    "║                      ║ ALT+F1  - Help me !                    ║              ║",
    "║                      ║ ALT+F2  - Produce deleted entity file  ║              ║",
    "║                      ║ ALT+F3  - Create batch and script file ║              ║",
    "║                      ║ ALT+F4  - Future updates !!            ║              ║",
    "║                      ╠═══ Translation Options ════════════════╣              ║",
    "║                      ║ F6  - Back to AutoCAD 2.5              ║              ║",
    "║                      ║ F7  - Back to AutoCAD 2.6              ║              ║",
    "║                      ║ F8  - Back to AutoCAD 9.0              ║              ║",
    "║                      ║ F9  - Back to AutoCAD 10.0             ║              ║",
    "╚══════════════════════╩═ESC - Exit VORANDEL ═══════════════════╩══════════════╝",
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
};
// The lines are 61 characters wide, except the sixteenth, which has no trailing space and is 60.
// Cells are compared exactly, so a change of wording or spacing in the program's help text must be
// made here too.
const char* const kHelp[] = {
    " ╔H E L P ════════════════ H E L P ════════════════ H E L P╗ ",
    " ║   To use VORANDEL, select the DXF files required by     ║ ",
    " ║ pressing the F1 key, this will display all DXF files in ║ ",
    " ║ current directory that don't end in '$'. To select a    ║ ",
    " ║ drawing for translation press 'Y' or 'N' to skip file.  ║ ",
    " ║ press 'E' to end or ESC to quit selection process.      ║ ",
    " ║   Once the DXF files have been selected the total number║ ",
    " ║ will appear in the status bar at the bottom of the      ║ ",
    " ║ screen. Before we start the the conversion(Pressing F2) ║ ",
    " ║ we can select which version of AutoCAD to translate to  ║ ",
    " ║ by pressing F6, F7, F8, F9 or F11 (Shift+F11).          ║ ",
    " ║   If all the DXF files in the current directory are to  ║ ",
    " ║ to by translated then F4 will automatically add them to ║ ",
    " ║ the queue or F3 will clear queue of DXF files.          ║ ",
    " ║   The new DXF files have a '$' added to the filename.   ║ ",
    " ╚H═E═L═P ════════════════ H E L P ════════════════ H E L P╝",
};
// Same shape as kHelp: sixteen lines, 61 characters wide but for a last one of 60, because
// bigscreen and the test's case table take both arrays by the same type.
const char* const kNext[] = {
    " ╔N E X T ════════════════ N E X T ════════════════ N E X T╗ ",
    " ║                                                         ║ ",
    " ║                                                         ║ ",
    " ║ It is currently planned that VORANDEL R12 will have the ║ ",
    " ║ following features added in the near future:-           ║ ",
    " ║                                                         ║ ",
    " ║   (i) The ability to read AutoCAD drawing files (.DWG)  ║ ",
    " ║       to produce DXF files.                             ║ ",
    " ║                                                         ║ ",
    " ║  (ii) The ability to read/produce AutoCAD binary DXF    ║ ",
    " ║       files.                                            ║ ",
    " ║                                                         ║ ",
    " ║                                                         ║ ",
    " ║ A Windows and ADS version are also available.           ║ ",
    " ║                                                         ║ ",
    " ╚N E X T ════════════════ N E X T ════════════════ N E X T╝",
};

// The defaults before a key is pressed. The progress message test expects the same text again
// after showstatus, as nothing has been queued or toggled in between.
const std::string kStartStatus = "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0";

// Takes a string rather than a char because a frame character such as ═ is several bytes in UTF-8,
// which std::string(n, c) could not repeat. A count of zero gives an empty string.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Characters, counting a UTF-8 sequence as one.
int width(std::string_view s) {
    // Continuation bytes have the form 10xxxxxx and add nothing, so a sequence counts once, at its
    // lead byte. For example ║ is the bytes E2 95 91 and counts 1, which makes " ║ " five bytes
    // but three columns.
    int n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The sets carry no colour flag. The tests that loop over them pass screenbg != 0 to the session
// instead, which relies on the monochrome set having a black (0) screen background and the colour
// set another one.
const ColourSet kSets[] = {queue::kColourSet, queue::kMonochromeSet};

// The main screen as it must stand after the start: the frame rows in their colours,
// the banner, the status line at start and the cleared selection panel.
Grid mainscreen(const ColourSet& c) {
    // Later writes cover earlier ones, so the order matters: first the frame, then the status line
    // and the selection panel inside it.
    Grid g(80, 25);
    const int bg = c.screenbg;
    // Row 1 is built here and not held in kRows2to24: 5 characters with the corner, 74 bars and
    // the closing corner make 80.
    g.write(1, 1, "╔12.2" + repeat("═", 74) + "╗", attr(bg, c.titlefg));
    for (int row = 2; row <= 24; ++row) {
        const int fg = row <= 3 ? c.titlefg : row <= 21 ? c.textfg : 14;  // the status box is yellow in both sets
        // The array begins with screen row 2, hence the offset: row 24 reads index 22, the last of
        // the 23 strings.
        g.write(1, row, kRows2to24[row - 2], attr(bg, fg));
    }
    // The whole bottom row gets the text colour first, so the cells the banner does not reach keep
    // that colour while the banner itself is yellow.
    g.blank(1, 25, 80, 25, attr(bg, c.textfg));
    g.write(1, 25, text::kBanner, attr(bg, 14));
    // Columns 3 to 79 lose the yellow given to row 23 above. Columns 1, 2 and 80, with the box's
    // sides, keep it.
    g.blank(3, 23, 79, 23, attr(bg, c.textfg));
    g.write(3, 23, kStartStatus, attr(bg, c.textfg));
    g.blank(3, 6, 22, 20, attr(c.workbg, c.textfg));
    return g;
}

// A screen with the message box over it: the shadow black, the box in `bg`.
Grid boxed(Grid g, int bg, int fg, const std::string& message) {
    // The shadow is the box's rectangle moved one column right and one row down. It goes first
    // because the two overlap: once the box is drawn, what is left of the shadow is column 60 and
    // row 15.
    g.blank(21, 11, 60, 15, attr(0, fg));
    g.blank(20, 10, 59, 14, attr(bg, fg));
    const std::string blank = " ║" + std::string(36, ' ') + "║ ";
    g.write(20, 10, " ╔" + repeat("═", 36) + "╗ ", attr(bg, fg));
    g.write(20, 11, blank, attr(bg, fg));
    // The message must be 34 characters wide here: 3 for the left side, 34 and 3 for the right
    // side fill the 40 columns from 20 to 59. Callers pad or cut it beforehand.
    g.write(20, 12, " ║ " + message + " ║ ", attr(bg, fg));
    g.write(20, 13, blank, attr(bg, fg));
    // One character shorter than the lines above, as there is no trailing space. Column 59 of this
    // row keeps the blank that the box's fill put there.
    g.write(20, 14, " ╚" + repeat("═", 36) + "╝", attr(bg, fg));
    return g;
}

// A help screen over a screen: the shadow black, the 16 lines on popbg.
Grid bigscreen(Grid g, const ColourSet& c, const char* const (&lines)[16]) {
    // As in boxed, the shadow comes before the window that partly covers it. The window is 61
    // columns by 16 rows, and the shadow shows in column 71 and row 21.
    g.blank(11, 6, 71, 21, attr(0, c.textfg));
    g.blank(10, 5, 70, 20, attr(c.popbg, c.textfg));
    for (int i = 0; i < 16; ++i) g.write(10, 5 + i, lines[i], attr(c.popbg, c.textfg));
    return g;
}

// Records the screen each time the program waits without reading a key.
class WatchingBackend final : public platform::Backend {
public:
    platform::HeadlessBackend inner;
    // Copies, not references: the program goes on changing its screen after the wait.
    std::vector<Grid> at_delay;

    int columns() const override { return inner.columns(); }
    int rows() const override { return inner.rows(); }
    void show(const platform::Screen& s, int col, int row) override {
        // Just the address is kept, so the screen must outlive later calls of delay. The copy
        // taken there holds the cells as they are at that moment, not as they were at this show.
        last_ = &s;
        inner.show(s, col, row);
    }
    int read_key() override { return inner.read_key(); }
    void delay(int ms) override {
        // The copy is made before the inner delay moves the virtual clock on. A wait before the
        // first show has no screen to copy and is not recorded, so at_delay can hold fewer entries
        // than there were waits.
        if (last_) at_delay.emplace_back(*last_);
        inner.delay(ms);
    }
    bool colour() const override { return inner.colour(); }

private:
    const platform::Screen* last_ = nullptr;
};

}  // namespace

TEST(Screens, TextsHaveTheWidthsOfTheirWindows) {
    for (int row = 0; row < 24; ++row) EXPECT_EQ(width(text::kMainRows[row]), 80) << "main screen row " << row + 1;
    EXPECT_LT(width(text::kBanner), 80);
    EXPECT_GT(width(text::kBanner), 0);
    for (const auto* lines : {&text::kHelpLines, &text::kNextLines})
        for (int i = 0; i < 16; ++i) EXPECT_EQ(width((*lines)[i]), i == 15 ? 60 : 61) << "line " << i + 1;
    // These widths are what boxed builds on: 40 columns for the top and blank rows, 39 for the
    // bottom one, and 3 + 34 + 3 for the row with the message.
    for (auto line : {box::kPopupTop, box::kPopupBlank}) EXPECT_EQ(width(line), 40);
    EXPECT_EQ(width(box::kPopupBottom), 39);
    EXPECT_EQ(width(box::kPopupLeft) + box::kMessageWidth + width(box::kPopupRight), 40);
    // Fixed messages have to fill the message field exactly: "No DXF files selected  Hit any key"
    // is 21 + 2 + 11 = 34 characters.
    for (auto m : {text::kTranslationComplete, text::kNoFilesSelected}) EXPECT_EQ(width(m), box::kMessageWidth);
}

TEST(Screens, MainScreenInBothColourSets) {
    for (bool colour : {true, false}) {
        Session s(colour);
        EXPECT_EQ(s.run(), -1);  // waiting for the first key
        const ColourSet& c = colour ? queue::kColourSet : queue::kMonochromeSet;
        expect_screen(s.grid(), mainscreen(c), colour ? "colour" : "monochrome");
        EXPECT_EQ(s.place(), in_panel(1, 1));
        EXPECT_EQ(s.console().attribute(), attr(c.workbg, c.textfg));
        // The cursor the terminal shows: the panel's top left corner.
        EXPECT_EQ(s.backend.cursor_col(), 2);
        // The backend counts from 0, while windows and grids count from 1: the panel starts at
        // column 3, row 6, which comes out here as 2 and 5.
        EXPECT_EQ(s.backend.cursor_row(), 5);
    }
}

TEST(Screens, PopupAndPopcloseLeaveTheScreenAsItWas) {
    struct Case {
        std::string message;
        std::string shown;  // the box's middle text
    } cases[] = {
        {"No DXF files selected  Hit any key", "No DXF files selected  Hit any key"},
        {"short", "short" + std::string(29, ' ')},  // padded: the frame still closes in column 58
        {std::string(40, 'x'), std::string(34, 'x')},
    };
    for (const ColourSet& c : kSets) {
        for (const auto& k : cases) {
            Session s(c.screenbg != 0);
            // No keys are scripted, so run draws the main screen and stops at its first wait for a
            // key. The test then calls the interface directly on that screen.
            s.run();
            // Away from the corner where the cursor starts, so that a popclose that merely reset
            // the cursor to (1, 1) would fail the check of the place below.
            s.console().move_cursor(7, 4);
            const Grid before = s.grid();
            s.ui.popup(k.message);
            expect_screen(s.grid(), boxed(before, c.popbg, c.textfg, k.shown), k.message);
            s.ui.popclose();
            expect_screen(s.grid(), before, "after popclose: " + k.message);
            EXPECT_EQ(s.place(), in_panel(7, 4));
            EXPECT_EQ(s.console().attribute(), attr(c.workbg, c.textfg));
        }
    }
}

TEST(Screens, HelpAndFutureUpdatesScreensComeAndGoOnAKey) {
    struct Case {
        int scan;
        // A reference to an array of exactly 16 keeps the length in the type: a line added to or
        // dropped from one of the texts stops the build instead of reading past the end.
        const char* const (&lines)[16];
    } cases[] = {{scan::kAltF1, kHelp}, {scan::kAltF1 + 3, kNext}};
    for (const ColourSet& c : kSets) {
        for (const auto& k : cases) {
            Session s(c.screenbg != 0);
            Grid before(80, 25), during(80, 25);
            // The actions run between the scripted keys: the first sees the main screen, the
            // second sees the window that the key before it opened, while the program waits for
            // the key that closes it.
            s.then([&] { before = s.grid(); }).scan(k.scan).then([&] { during = s.grid(); });
            // F5 as the key that closes the screen: taken whole, it switches nothing.
            s.scan(scan::kF1 + 4);
            s.run();
            expect_screen(during, bigscreen(before, c, k.lines), "while shown");
            expect_screen(s.grid(), before, "after the key");
            EXPECT_EQ(s.place(), in_panel(1, 1));
            // Turbo is on at the start, as kStartStatus says, and F5 is the key that toggles it.
            // Still 1 means the closing key did not also act as a command.
            EXPECT_EQ(s.ui.opts().turbo, 1);
        }
    }
}

TEST(Screens, ProgressMessageStandsOnTheStatusLineUntilTheNextStatus) {
    for (const ColourSet& c : kSets) {
        Session s(c.screenbg != 0);
        s.run();
        s.ui.transwin();
        s.console().move_cursor(3, 4);
        // Taken after transwin and the cursor move, so the differences expected below come from
        // statmsg alone.
        Grid expected = s.grid();
        const std::string message = "PLAN.DXF - Processing HEADERS.....";
        s.ui.statmsg(message);
        // The line is cleared over its full width first, so nothing of the longer start status
        // remains behind the message, which begins at column 5.
        expected.blank(3, 23, 79, 23, attr(c.screenbg, c.textfg));
        expected.write(5, 23, message, attr(c.screenbg, c.textfg));
        expect_screen(s.grid(), expected, "progress message");
        // Left, top, right and bottom of the translation window, then the cursor's column and row
        // inside it. Writing on the status line has to put back window, cursor and colour, or the
        // next text would land outside the translation window.
        EXPECT_EQ(s.place(), (std::vector<int>{19, 9, 59, 20, 3, 4}));
        EXPECT_EQ(s.console().attribute(), attr(c.popbg, c.textfg));

        s.ui.showstatus();
        EXPECT_EQ(s.status(), kStartStatus);
        // showstatus makes the selection panel the current window again, but the cursor keeps its
        // position (3, 4), now counted from the panel's corner.
        EXPECT_EQ(s.place(), in_panel(3, 4));
    }
}

// The error box goes up while a translation window holds the shared save area: it saves
// into its own buffer, stands for 1.5 seconds without reading a key and leaves the
// selection panel current.
TEST(Screens, ErrorBoxStandsWithoutAKeyAndKeepsTheSharedSaveArea) {
    for (const ColourSet& c : kSets) {
        // The box is gone again by the time poperr returns, so its picture has to be taken from
        // inside the backend's delay.
        WatchingBackend backend;
        backend.inner.set_colour(c.screenbg != 0);
        platform::FixedClock clock(0);
        shell::Interactive ui(backend, clock);
        // The exception marks the first wait for a key. The interface stays usable afterwards,
        // with the main screen drawn.
        EXPECT_THROW(ui.run(), platform::ScriptExhausted);
        const Grid before(ui.console().screen());
        // This fills the shared save area with the main screen under the box. The popclose at the
        // end of the loop must still find it there, after two error boxes.
        ui.popup("    Looking for DXF files.....    ");
        const Grid covered(ui.console().screen());
        // Changes the current window and no cells, which is why covered, taken before it, can
        // serve as the background expected under the error box.
        ui.transwin();
        ui.console().move_cursor(4, 2);
        const long waits = backend.inner.key_waits();

        ui.poperr(dxf::kEofMessage);
        EXPECT_EQ(backend.inner.now_ms(), 1500);
        EXPECT_EQ(backend.inner.key_waits(), waits);
        ASSERT_EQ(backend.at_delay.size(), 1u);
        expect_screen(backend.at_delay[0], boxed(covered, c.workbg, c.textfg, std::string(dxf::kEofMessage)),
                      "while the error box stands");
        expect_screen(Grid(ui.console().screen()), covered, "after the error box");
        auto w = ui.console().window();
        EXPECT_EQ((std::vector<int>{w.left, w.top, w.right, w.bottom, ui.console().cursor_col(),
                                    ui.console().cursor_row()}),
                  in_panel(4, 2));

        // A box about a file names it, centred on the row below the message.
        ui.poperr(dxf::kEofMessage, "TRUNC.DXF");
        // The vector keeps the first box's copy at index 0, and this call adds one more.
        ASSERT_EQ(backend.at_delay.size(), 2u);
        Grid named = boxed(covered, c.workbg, c.textfg, std::string(dxf::kEofMessage));
        // Replaces the blank row 13. The name's 9 characters leave 27 of the 36 columns between
        // the sides: 13 go to the left and the odd one to the right, 14.
        named.write(20, 13, " ║             TRUNC.DXF              ║ ", attr(c.workbg, c.textfg));
        expect_screen(backend.at_delay[1], named, "while the error box about a file stands");
        expect_screen(Grid(ui.console().screen()), covered, "after that box");

        // Had poperr saved into the shared area, this would bring back the screen with the popup
        // still on it instead of the main screen.
        ui.popclose();
        expect_screen(Grid(ui.console().screen()), before, "after popclose");
    }
}

// A screen smaller than 80x25 makes a save of a screen rectangle fail: the line for
// standard output, the error text, no work file left, exit code 1.
TEST(Screens, ScreenSaveFailuresEndThroughInterr) {
    struct Case {
        const char* what;
        int columns, rows;
        std::function<void(Session&)> raise;
        std::string message;
    } cases[] = {
        {"popup", 80, 14, [](Session& s) { s.scan(scan::kF1 + 1); }, "Popup failed to get gettext"},
        {"helpscreen", 70, 25, [](Session& s) { s.scan(scan::kAltF1); }, "Help screen failed to get getext"},
        {"nextscreen", 80, 20, [](Session& s) { s.scan(scan::kAltF1 + 3); }, "next screen failed to get getext"},
        {"poperr", 59, 25, [](Session& s) { s.then([&s] { s.ui.poperr(dxf::kEofMessage); }); },
         "Poperr failed to get getext"},
    };
    // The sizes are one row or column short of the window's shadow, not of the window: the popup's
    // box ends in row 14 and would fit on 14 rows, but its shadow needs row 15. Likewise 70
    // columns against 71, 20 rows against 21 and 59 columns against 60.
    for (const auto& k : cases) {
        vtest::ScratchDir dir;
        Session s(true, k.columns, k.rows);
        // Both work files are planted so that the checks for their absence below show a removal
        // and not just that they were never created.
        vtest::writefile(s.ui.workfile("PLOT.LIS"), "A       \n");
        vtest::writefile(s.ui.workfile("PLOT.TMP"), "listing\n");
        // This just queues the key or action. The failure happens inside run, which is what turns
        // it into exit code 1 rather than the -1 of a script that ran out.
        k.raise(s);
        EXPECT_EQ(s.run(), 1) << k.what;
        EXPECT_EQ(s.ui.stdout_text(),
                  "GETTEXT failed\n\nVorandel terminated with internal error(s)\n   ERROR : " + k.message + "\n\n")
            << k.what;
        EXPECT_FALSE(vtest::exists(s.ui.workfile("PLOT.LIS"))) << k.what;
        EXPECT_FALSE(vtest::exists(s.ui.workfile("PLOT.TMP"))) << k.what;
        // Written over the screen without clearing it, from the top left corner.
        const std::string first = "Vorandel terminated with internal error(s)";
        const std::string second = "   ERROR : " + k.message;
        EXPECT_EQ(s.text(2, 1, static_cast<int>(first.size())), first) << k.what;
        EXPECT_EQ(s.text(3, 1, static_cast<int>(second.size())), second) << k.what;
        // The screen's own at counts from 0, so row index 2 is row 3, the line with the error
        // text. Attribute 0x07 is light grey on black, whatever colours stood there before.
        for (int col = 1; col <= static_cast<int>(second.size()); ++col)
            EXPECT_EQ(s.console().screen().at(col - 1, 2).attr, 0x07) << k.what << " column " << col;
    }
}
