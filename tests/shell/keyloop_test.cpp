// The key loop of the interactive mode on a headless backend: every key of the table,
// the keys outside it, and the two ends of the program.
#include <gtest/gtest.h>

#include <filesystem>

#include <csignal>
#include <cstdio>

#include "interactive_session.h"
#include "platform/signals.h"
#include "support/testsupport.h"

using namespace stest;
using vtest::exists;
using vtest::readfile;
using vtest::ScratchDir;
using vtest::writefile;

namespace {

constexpr int kF1 = scan::kF1, kF2 = kF1 + 1, kF3 = kF1 + 2, kF4 = kF1 + 3, kF5 = kF1 + 4, kF6 = kF1 + 5,
              kF7 = kF1 + 6, kF8 = kF1 + 7, kF9 = kF1 + 8, kF10 = kF1 + 9;
constexpr int kAltF1 = scan::kAltF1, kAltF2 = kAltF1 + 1, kAltF3 = kAltF1 + 2, kAltF4 = kAltF1 + 3;
using vorandel::platform::kEsc;

const std::string kDrawing =
    "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n1.0\n  0\nENDSEC\n  0\nEOF\n";

// The queue panel's inner part, rows 6 to 20 and columns 67 to 78.
std::vector<std::string> queuepanel(Session& s) {
    std::vector<std::string> rows;
    for (int r = 6; r <= 20; ++r) rows.push_back(s.text(r, 67, 78));
    return rows;
}

const std::vector<std::string> kBlankPanel(15, std::string(12, ' '));

}  // namespace

TEST(KeyLoop, OptionKeysRebuildTheStatusLine) {
    struct Case {
        std::vector<int> scans;
        std::string status;
    } cases[] = {
        {{}, "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0"},
        {{kF5}, "Queue: 0 - No log file - Turbo off - Delete off - Batch off - AutoCAD 10.0"},
        {{kF5, kF5}, "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0"},
        {{kF6}, "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 2.5"},
        {{kF7}, "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 2.6"},
        {{kF8}, "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 9.0"},
        {{kF6, kF9}, "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0"},
        {{scan::kF11}, "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 12"},
        {{kF6, scan::kAltF11}, "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 12"},
        {{scan::kF11, kF7}, "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 2.6"},
        {{kF10}, "Queue: 0 - Log file - Turbo on - Delete off - Batch off - AutoCAD 10.0"},
        {{kAltF2}, "Queue: 0 - No log file - Turbo on - Delete on - Batch off - AutoCAD 10.0"},
        {{kAltF3}, "Queue: 0 - No log file - Turbo on - Delete off - Batch on - AutoCAD 10.0"},
        {{kAltF2, kAltF2, kAltF3, kAltF3, kF10, kF10}, "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0"},
        {{kF10, kF5, kAltF2, kAltF3, kF7}, "Queue: 0 - Log file - Turbo off - Delete on - Batch on - AutoCAD 2.6"},
    };
    for (const auto& k : cases) {
        Session s;
        // The cursor is put somewhere in the panel first: each status comes back to it.
        s.then([&] { s.console().move_cursor(5, 9); });
        for (int code : k.scans) s.scan(code);
        EXPECT_EQ(s.run(), -1);
        EXPECT_EQ(s.status(), k.status);
        EXPECT_EQ(s.place(), in_panel(5, 9));
        // Blank in the screen background up to column 79; column 80 keeps its frame.
        for (int col = 3; col <= 79; ++col) EXPECT_EQ(s.console().screen().at(col - 1, 22).attr, 0x17);
        EXPECT_EQ(s.text(23, 80, 80), "║");
    }
    // The options behind the text.
    Session s;
    s.scan(kF10).scan(kF5).scan(kAltF2).scan(kAltF3).scan(kF8);
    s.run();
    EXPECT_EQ(s.ui.opts().logfile, 1);
    EXPECT_EQ(s.ui.opts().turbo, 0);
    EXPECT_EQ(s.ui.opts().delfile, 1);
    EXPECT_EQ(s.ui.opts().batch, 1);
    EXPECT_EQ(s.ui.opts().target, 3);
}

// The status line never goes blank: a text of the window's 77 columns fills it to the
// last column, a longer one shortens "Queue: N", and the selection of thousands of
// files shows its count all along.
TEST(KeyLoop, StatusLineOfThousandsOfQueuedFiles) {
    struct Case {
        int count;
        bool turbo;
        std::string status;
    } cases[] = {
        {999, false, "Queue: 999 - No log file - Turbo off - Delete off - Batch off - AutoCAD 10.0"},
        {1000, false, "Queue: 1000 - No log file - Turbo off - Delete off - Batch off - AutoCAD 10.0"},
        {10000, true, "Queue: 10000 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0"},
        {10000, false, "Queue:10000 - No log file - Turbo off - Delete off - Batch off - AutoCAD 10.0"},
        {100000, false, "Q:100000 - No log file - Turbo off - Delete off - Batch off - AutoCAD 10.0"},
    };
    for (const auto& c : cases) {
        Session s;
        s.then([&] {
            s.ui.queue().queuecount = c.count;
            s.console().move_cursor(5, 9);
        });
        s.scan(kF5);  // each option key rebuilds the status line
        if (c.turbo) s.scan(kF5);
        EXPECT_EQ(s.run(), -1);
        EXPECT_EQ(s.status(), c.status) << c.count;
        EXPECT_EQ(s.place(), in_panel(5, 9)) << c.count;
        EXPECT_EQ(s.text(23, 80, 80), "║");
        for (int col = 3; col <= 79; ++col) EXPECT_EQ(s.console().screen().at(col - 1, 22).attr, 0x17) << col;
    }

    // F4 over 1,000 drawings with turbo off, and over 10,000 with the defaults.
    for (int files : {1000, 10000}) {
        ScratchDir dir;
        for (int i = 0; i < files; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "D%05d.DXF", i);
            writefile(name, "");
        }
        Session s;
        if (files == 1000) s.scan(kF5);
        s.scan(kF4);
        EXPECT_EQ(s.run(), -1);
        EXPECT_EQ(s.status(), "Queue: " + std::to_string(files) + " - No log file - Turbo " +
                                  (files == 1000 ? "off" : "on") + " - Delete off - Batch off - AutoCAD 10.0");
    }
}

TEST(KeyLoop, KeysOutsideTheTableDoNothing) {
    Session s;
    Grid start(80, 25);
    s.then([&] { start = s.grid(); });
    for (int key : {int{'a'}, int{'Z'}, int{'y'}, int{'e'}, int{'5'}, 13, 8, 9, int{' '}, 3, 0x1A}) s.key(key);
    for (int code : {scan::kUp, scan::kDown, scan::kLeft, scan::kRight, scan::kHome, scan::kPgDn, scan::kIns,
                     scan::kDel, scan::kF12, scan::kCtrlF1, scan::kCtrlF1 + 9, kAltF1 + 4,
                     kAltF1 + 9, scan::kBackTab, scan::kCtrlAt, 0x1B})
        s.scan(code);  // 1Bh: the scan code of ESC's key is no ESC as an extended key
    s.key(0);          // the character 0: Ctrl+@
    EXPECT_EQ(s.run(), -1);
    EXPECT_EQ(s.backend.keys_left(), 0u);
    expect_screen(s.grid(), start, "after the ignored keys");
    EXPECT_EQ(s.place(), in_panel(1, 1));
    EXPECT_EQ(s.ui.queue().queuecount, 0);
    EXPECT_EQ(s.ui.opts().turbo, 1);
    EXPECT_EQ(s.ui.opts().target, 4);
}

TEST(KeyLoop, TranslateWithAnEmptyQueueSaysSoAndChangesNothing) {
    ScratchDir dir;
    Session s;
    Grid start(80, 25);
    std::string box;
    long waits = 0;
    s.then([&] { start = s.grid(); }).scan(kF2).then([&] {
        box = s.text(12, 23, 56);
        waits = s.backend.key_waits();
    });
    s.key('x');
    EXPECT_EQ(s.run(), -1);
    EXPECT_EQ(box, "No DXF files selected  Hit any key");
    EXPECT_EQ(s.backend.key_waits(), waits + 1);  // the box waited for its key, the loop for the next
    expect_screen(s.grid(), start, "after the box");
    EXPECT_EQ(s.ui.queue().queuefilled, 0);
}

TEST(KeyLoop, ClearEmptiesTheQueueAndItsFile) {
    ScratchDir dir;
    Session s;
    // A queue as a selection leaves it: a name in the panel, a count, the queue file.
    s.then([&] {
        writefile(s.ui.workfile("PLOT.LIS"), "A       \r\n");
        s.ui.queue().queuecount = 1;
        s.ui.queue().queuefilled = 1;
        s.ui.queuewin();
        s.console().write("A       .DXF");
        s.ui.showstatus();
    });
    std::string before;
    s.then([&] { before = s.status(); }).scan(kF3);
    std::string box;
    s.scan(kF2).then([&] { box = s.text(12, 23, 56); }).key(' ');
    EXPECT_EQ(s.run(), -1);
    EXPECT_EQ(before, "Queue: 1 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0");
    EXPECT_EQ(s.status(), "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0");
    EXPECT_FALSE(exists(s.ui.workfile("PLOT.LIS")));
    EXPECT_EQ(queuepanel(s), kBlankPanel);
    for (int row = 6; row <= 20; ++row)
        for (int col = 67; col <= 78; ++col) EXPECT_EQ(s.console().screen().at(col - 1, row - 1).attr, 0x14);
    EXPECT_EQ(s.ui.queue().queuecount, 0);
    EXPECT_EQ(s.ui.queue().queuefilled, 0);
    EXPECT_EQ(box, "No DXF files selected  Hit any key");
}

// F1 asks for each file, F4 takes them all, F2 translates the queue for the target
// release and consumes it.
TEST(KeyLoop, SelectionAndTranslationOfTheQueue) {
    ScratchDir dir;
    writefile("A.DXF", kDrawing);
    writefile("B.DXF", kDrawing);
    Session s;
    std::string afterF1, afterF4, queued, complete;
    std::vector<std::string> panelF4;
    s.scan(kF1).key('y').key('n').then([&] {
        afterF1 = s.status();
        queued = readfile(s.ui.workfile("PLOT.LIS"));
        EXPECT_FALSE(exists("PLOT.LIS"));  // nothing of the kind in the user's folder
    });
    s.scan(kF4).then([&] {
        afterF4 = s.status();
        panelF4 = queuepanel(s);
    });
    s.scan(kF8).scan(kF2).then([&] { complete = s.text(12, 23, 56); }).key('x');
    EXPECT_EQ(s.run(), -1);

    EXPECT_EQ(afterF1, "Queue: 1 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0");
    EXPECT_EQ(queued, "A       \r\n");
    EXPECT_EQ(afterF4, "Queue: 2 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0");
    EXPECT_EQ(panelF4[13], "A       .DXF");
    EXPECT_EQ(panelF4[14], "B       .DXF");
    EXPECT_EQ(s.ui.opts().selectall, 0);

    EXPECT_EQ(complete, "Translation complete - Hit any key");
    EXPECT_TRUE(exists("A$.DXF"));
    EXPECT_TRUE(exists("B$.DXF"));
    EXPECT_FALSE(exists("A.DEL"));  // made only with Alt+F2
    EXPECT_FALSE(exists(s.ui.workfile("PLOT.LIS")));
    EXPECT_EQ(s.status(), "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 9.0");
    EXPECT_EQ(queuepanel(s), kBlankPanel);
    EXPECT_EQ(s.ui.queue().queuefilled, 0);
    auto w = s.console().window();
    EXPECT_EQ((std::vector<int>{w.left, w.top, w.right, w.bottom}), (std::vector<int>{3, 6, 22, 20}));
}

// Keys typed while a queue run works act on nothing: F10 does not turn the log on, and
// the closing box waits for a key pressed once it stands. ESC stops the run instead,
// with a box of its own.
TEST(KeyLoop, KeysTypedDuringARun) {
    for (bool esc : {false, true}) {
        ScratchDir dir;
        writefile("A.DXF", kDrawing);
        writefile("B.DXF", kDrawing);
        Session s;
        s.backend.on_tick([&] {
            if (esc && s.backend.ticks() == 1) s.backend.push_typed(kEsc);
            s.backend.push_typed(platform::kExtendedKey + kF10);
            s.backend.push_typed('x');
        });
        std::string box;
        std::size_t typed = 99;
        s.scan(kF4).scan(kF2).then([&] {
            box = s.text(12, 23, 56);
            typed = s.backend.typed_left();
        });
        s.key(' ');
        EXPECT_EQ(s.run(), -1);
        EXPECT_EQ(box, esc ? "Translation stopped - Hit any key " : "Translation complete - Hit any key") << esc;
        EXPECT_EQ(typed, 0u) << esc;
        if (!esc) {
            EXPECT_GT(s.backend.dropped(), 0);  // the keys typed after the last block, dropped before the box
        }
        EXPECT_EQ(s.ui.opts().logfile, 0) << esc;
        EXPECT_EQ(s.status(), "Queue: 0 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0") << esc;
        EXPECT_EQ(s.text(12, 23, 56).find("Translation"), std::string::npos) << esc;  // gone with the key
        EXPECT_EQ(exists("A$.DXF"), !esc) << esc;
        EXPECT_EQ(exists("B$.DXF"), !esc) << esc;
        EXPECT_FALSE(exists("PLOT.LIS")) << esc;
    }
}

TEST(KeyLoop, EscFinishesWithTheFarewellAndNoWorkFiles) {
    struct Case {
        const char* what;
        bool colour;
        std::function<void(Session&)> keys;
    } cases[] = {
        {"ESC", true, [](Session& s) { s.key(kEsc); }},
        {"ESC after options and a queue", false,
         [](Session& s) {
             s.scan(kF5).scan(kF10).then([&s] {
                 s.ui.queue().queuefilled = 1;
                 s.ui.queue().queuecount = 1;
             });
             s.key(kEsc);
         }},
        {"leave while the terminal is too small", true, [](Session& s) { s.backend.push_leave(); }},
    };
    for (const auto& k : cases) {
        ScratchDir dir;
        // The user's own files of names like the work files are no business of the program.
        writefile("Plot.Lis", "mine\r\n");
        writefile("plot.tmp", "mine too\r\n");
        writefile("A.DXF", kDrawing);
        Session s(k.colour);
        writefile(s.ui.workfile("PLOT.LIS"), "A       \r\n");
        writefile(s.ui.workfile("PLOT.TMP"), "listing\r\n");
        k.keys(s);
        EXPECT_EQ(s.run(), 0) << k.what;
        EXPECT_EQ(s.ui.stdout_text(), "\nVorandel finshed.\n\n") << k.what;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(s.ui.workfile("PLOT.LIS")).parent_path()))
            << k.what << ": the work folder is gone";
        EXPECT_EQ(readfile("Plot.Lis"), "mine\r\n") << k.what;
        EXPECT_EQ(readfile("plot.tmp"), "mine too\r\n") << k.what;
        EXPECT_TRUE(exists("A.DXF")) << k.what;
        Grid expected(80, 25, {' ', 0x07});
        expected.write(1, 2, "Vorandel finshed.", 0x07);
        expect_screen(s.grid(), expected, k.what);
        // A line feed keeps the column: the cursor ends two rows below the text's end.
        EXPECT_EQ(s.place(), (std::vector<int>{1, 1, 80, 25, 18, 4})) << k.what;
    }
}

// A termination signal during the key wait: the work files go, and the signal is passed
// on for the caller to restore the terminal and end with it.
TEST(KeyLoop, SignalRemovesTheWorkFilesAndIsPassedOn) {
    ScratchDir dir;
    Session s;
    writefile(s.ui.workfile("PLOT.LIS"), "A       \r\n");
    writefile(s.ui.workfile("PLOT.TMP"), "listing\r\n");
    s.scan(kF5);
    s.backend.push_signal(SIGTERM);
    try {
        s.ui.run();
        ADD_FAILURE() << "run() returned";
    } catch (const platform::Interrupted& e) {
        EXPECT_EQ(e.signo, SIGTERM);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(s.ui.workfile("PLOT.LIS")).parent_path()));
    EXPECT_EQ(s.ui.stdout_text(), "");
}
