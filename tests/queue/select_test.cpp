// The file selection (F1, F4) on a headless console, on the real screens with a recorder.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "screens_recorder.h"
#include "support/testsupport.h"

using namespace vorandel;
using qtest::Session;
using vtest::exists;
using vtest::readfile;
using vtest::ScratchDir;
using vtest::writefile;

namespace {

const std::string kRule = "════════════════════";
using vorandel::platform::kEsc;

void files(std::initializer_list<std::string> names) {
    for (const auto& n : names) writefile(n, "  0\nEOF\n");
}

// The queue panel, rows 6 to 20, columns 67 to 78.
std::vector<std::string> queuepanel(const Session& s) {
    std::vector<std::string> rows;
    for (int r = 6; r <= 20; ++r) rows.push_back(s.row(r, 67, 78));
    return rows;
}

std::string status(const Session& s) {
    std::string r = s.row(23, 3, 79);
    return r.substr(0, r.find_last_not_of(' ') + 1);
}

int attr(const Session& s, int col, int row) { return s.console.screen().at(col - 1, row - 1).attr; }

// The panel's dialogue from its first prompt on, empty rows dropped.
std::vector<std::string> dialogue(const Session& s) {
    std::vector<std::string> out;
    auto p = s.panel();
    for (std::size_t i = 5; i < p.size(); ++i)
        if (!p[i].empty()) out.push_back(p[i]);
    return out;
}

}  // namespace

TEST(Select, NoDxfFiles) {
    ScratchDir dir;
    files({"PLAN.TXT"});
    Session s;
    Session fresh;
    queue::selectdxf(s.ctx);
    auto p = s.panel();
    EXPECT_EQ(p[0], "");
    EXPECT_EQ(p[1], kRule);
    EXPECT_EQ(p[2], "");  // the rule fills the row, the cursor wraps
    EXPECT_EQ(p[3], "Select DXF :-");
    EXPECT_EQ(p[4], "");
    EXPECT_EQ(p[5], " No DXF files found");
    EXPECT_TRUE(exists("PLOT.LIS"));
    EXPECT_EQ(readfile("PLOT.LIS"), "");
    EXPECT_NE(readfile("PLOT.TMP").find("\r\nFile not found\r\n"), std::string::npos);
    EXPECT_EQ(s.queue.queuecount, 0);
    EXPECT_EQ(s.queue.queuefilled, 0);
    // The box left no trace: outside the selection panel the screen is as it was.
    for (int r = 1; r <= 25; ++r) {
        if (r >= 6 && r <= 20) {
            EXPECT_EQ(s.row(r, 1, 2) + s.row(r, 23, 80), fresh.row(r, 1, 2) + fresh.row(r, 23, 80)) << r;
        } else {
            EXPECT_EQ(s.row(r), fresh.row(r)) << r;
        }
    }
    EXPECT_EQ(s.console.dump_attrs(), [&] {
        Session again;  // the same dialogue on a fresh screen gives the same colours
        queue::selectdxf(again.ctx);
        return again.console.dump_attrs();
    }());
}

// The box stands while the listing is made, its bottom border drawn again from the left
// and the cursor left on it; a selection starts a new queue.
TEST(Select, LookingForBox) {
    ScratchDir dir;
    files({"ABC.DXF"});
    Session s;
    s.queue.queuecount = 5;
    s.queue.queuefilled = 1;
    s.backend.push_key('e');
    s.backend.record_flushes(true);
    queue::selectdxf(s.ctx);
    ASSERT_EQ(s.screens.popclose_screens.size(), 1u);
    std::string screen = s.screens.popclose_screens[0];
    EXPECT_NE(screen.find("║     Looking for DXF files.....     ║"), std::string::npos) << screen;
    // It goes to the terminal at once, not only if a drawing happens to fall due.
    ASSERT_FALSE(s.backend.flushed().empty());
    EXPECT_NE(s.backend.flushed()[0].find("║     Looking for DXF files.....     ║"), std::string::npos);
    EXPECT_EQ(s.screens.popclose_cursor[0], std::make_pair(32, 14));  // after " ╚══════════" from column 20
    EXPECT_EQ(s.queue.queuecount, 0);
    EXPECT_EQ(s.queue.queuefilled, 0);
}

// Which names are offered: '$' as the last character of the base name marks an earlier
// output; names that are not 8.3 names are not listed; case does not matter.
TEST(Select, EligibleFiles) {
    ScratchDir dir;
    files({"DRAWING$.DXF", "ABC$.DXF", "A$B.DXF", "abc.dxf", "Site.Dxf", "toolongname.dxf", "two.dots.dxf",
           "has blank.dxf", "PLAN.TXT"});
    mkdir("SUB.DXF", 0755);
    Session s;
    s.opts.selectall = 1;
    queue::selectdxf(s.ctx);
    EXPECT_EQ(readfile("PLOT.LIS"), "A$B     \r\nABC     \r\nSITE    \r\n");
    // The three names that are no DOS 8.3 names are counted under the dialogue.
    EXPECT_EQ(dialogue(s), (std::vector<std::string>{" A$B      : Yes", " ABC      : Yes", " SITE     : Yes",
                                                      " No more DXF files", " 3 files skipped:", "  not DOS 8.3 names"}));
    EXPECT_EQ(s.queue.queuecount, 3);
    EXPECT_EQ(s.queue.queuefilled, 1);
}

// Names that differ only in case are offered once, and the panel says how many other
// spellings it passed over; with no file offered at all, the note still says why.
TEST(Select, SkippedFilesNoted) {
    ScratchDir dir;
    files({"PLAN.DXF", "plan.dxf", "Plan.dxf", "site plan.dxf"});
    Session s;
    s.opts.selectall = 1;
    queue::selectdxf(s.ctx);
    EXPECT_EQ(dialogue(s), (std::vector<std::string>{" PLAN     : Yes", " No more DXF files", " 1 file skipped:",
                                                      "  not DOS 8.3 names", " 2 files skipped:",
                                                      "  only case differs"}));

    ScratchDir only;
    files({"a drawing.dxf"});
    Session t;
    t.opts.selectall = 1;
    queue::selectdxf(t.ctx);
    EXPECT_EQ(dialogue(t), (std::vector<std::string>{" No DXF files found", " 1 file skipped:", "  not DOS 8.3 names"}));
}

// The prompt, the queue panel line and the PLOT.LIS line of a short and of an
// 8-character name, and the status line after each accepted file.
TEST(Select, AcceptedFileOnScreenAndInQueueFile) {
    ScratchDir dir;
    files({"ABC.DXF", "DRAWING1.DXF", "ZED.DXF"});
    Session s;
    s.backend.push_text("YyN");
    queue::selectdxf(s.ctx);
    EXPECT_EQ(dialogue(s), (std::vector<std::string>{" ABC      : Yes", " DRAWING1 : Yes", " ZED      : No",
                                                      " No more DXF files"}));
    EXPECT_EQ(s.row(11, 3, 22), " ABC      : Yes     ");
    std::string lis = readfile("PLOT.LIS");
    EXPECT_EQ(lis, "ABC     \r\nDRAWING1\r\n");
    EXPECT_EQ(lis.find('\n') + 1, 10u);
    auto q = queuepanel(s);
    EXPECT_EQ(q[13], "ABC     .DXF");
    EXPECT_EQ(q[14], "DRAWING1.DXF");
    EXPECT_EQ(q[12], "            ");
    // The name in the colours the status line left: light grey on the work red.
    EXPECT_EQ(attr(s, 67, 20), 0x47);
    EXPECT_EQ(attr(s, 78, 20), 0x47);
    EXPECT_EQ(status(s), "Queue: 2 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0");
    EXPECT_EQ(s.queue.queuecount, 2);
    EXPECT_EQ(s.queue.queuefilled, 1);
    // The cursor is back in the selection panel, after the last text.
    EXPECT_EQ(s.console.window().left, 3);
    EXPECT_EQ(s.console.window().top, 6);
}

// A key that is no answer, an extended key included (whose scan code is never taken as
// a letter), writes the prompt again; the next answer is for the same file.
TEST(Select, OtherKeysRepeatThePrompt) {
    ScratchDir dir;
    files({"ABC.DXF", "DEF.DXF"});
    Session s;
    s.backend.push_key('x');
    s.backend.push_scan('Y');  // an extended key with the scan code 59h
    s.backend.push_key('\r');
    s.backend.push_key('y');
    s.backend.push_scan('N');
    s.backend.push_key('n');
    queue::selectdxf(s.ctx);
    std::vector<std::string> want = {" ABC      :", " ABC      :", " ABC      :", " ABC      : Yes",
                                     " DEF      :", " DEF      : No", " No more DXF files"};
    EXPECT_EQ(dialogue(s), want);
    EXPECT_EQ(readfile("PLOT.LIS"), "ABC     \r\n");
}

// E keeps what was accepted; ESC empties the queue and its panel but leaves PLOT.LIS.
TEST(Select, StoppedAndAborted) {
    for (int key : {int{'E'}, kEsc}) {
        ScratchDir dir;
        files({"A.DXF", "B.DXF", "C.DXF", "D.DXF"});
        Session s;
        s.backend.push_text("YYY");
        s.backend.push_key(key);
        queue::selectdxf(s.ctx);
        auto d = dialogue(s);
        ASSERT_GE(d.size(), 3u);
        EXPECT_EQ(d[d.size() - 2], kRule);
        EXPECT_EQ(readfile("PLOT.LIS"), "A       \r\nB       \r\nC       \r\n");
        if (key == 'E') {
            EXPECT_EQ(d.back(), "Selection Stopped");
            EXPECT_EQ(s.queue.queuecount, 3);
            EXPECT_EQ(s.queue.queuefilled, 1);
            EXPECT_EQ(queuepanel(s)[14], "C       .DXF");
            EXPECT_TRUE(status(s).starts_with("Queue: 3 - "));
        } else {
            EXPECT_EQ(d.back(), "Selection Aborted");
            EXPECT_EQ(s.queue.queuecount, 0);
            EXPECT_EQ(s.queue.queuefilled, 0);
            for (int r = 6; r <= 20; ++r)
                for (int c = 67; c <= 78; ++c) {
                    ASSERT_EQ(s.console.screen().at(c - 1, r - 1).ch, ' ') << c << "," << r;
                    ASSERT_EQ(attr(s, c, r), 0x14) << c << "," << r;
                }
            EXPECT_TRUE(status(s).starts_with("Queue: 0 - "));
        }
        EXPECT_EQ(s.backend.keys_left(), 0u);
    }
}

// A second selection starts PLOT.LIS afresh.
TEST(Select, SecondSelectionRewritesTheQueue) {
    ScratchDir dir;
    files({"A.DXF", "B.DXF"});
    Session s;
    s.backend.push_text("YY");
    queue::selectdxf(s.ctx);
    EXPECT_EQ(readfile("PLOT.LIS"), "A       \r\nB       \r\n");
    s.backend.push_text("NN");
    queue::selectdxf(s.ctx);
    EXPECT_EQ(readfile("PLOT.LIS"), "");
    EXPECT_EQ(s.queue.queuefilled, 0);
    EXPECT_EQ(dialogue(s).back(), " No DXF files found");
    s.backend.push_text("NY");
    queue::selectdxf(s.ctx);
    EXPECT_EQ(readfile("PLOT.LIS"), "B       \r\n");
    EXPECT_EQ(s.queue.queuecount, 1);
}

// More than 15 files: the queue panel shows the last 15, the count goes on.
TEST(Select, QueuePanelScrolls) {
    ScratchDir dir;
    for (int i = 1; i <= 17; ++i) files({"F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".DXF"});
    Session s;
    s.opts.selectall = 1;
    queue::selectdxf(s.ctx);
    auto q = queuepanel(s);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(q[i], "F" + std::string(i + 3 < 10 ? "0" : "") + std::to_string(i + 3) + "     .DXF");
    EXPECT_TRUE(status(s).starts_with("Queue: 17 - "));
    EXPECT_EQ(s.queue.queuecount, 17);
    std::string lis = readfile("PLOT.LIS");
    EXPECT_EQ(lis.size(), 17u * 10);
    EXPECT_TRUE(lis.ends_with("F16     \r\nF17     \r\n"));
    EXPECT_EQ(dialogue(s).back(), " No more DXF files");  // the panel scrolled with the dialogue
}

TEST(Select, WorkFilesThatCannotBeOpened) {
    struct Case {
        const char* directory;  // made a directory, so that no file of that name can be
        const char* message;
    } cases[] = {{"PLOT.LIS", "Could not create PLOT.LIS"}, {"PLOT.TMP", "Could not write PLOT.TMP: Is a directory"}};
    for (const auto& c : cases) {
        ScratchDir dir;
        files({"A.DXF"});
        mkdir(c.directory, 0755);
        Session s;
        try {
            queue::selectdxf(s.ctx);
            ADD_FAILURE() << c.message << ": no internal error";
        } catch (const qtest::Interr& e) {
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(e.stdoutline, "");
        }
    }
}

// A listing that cannot be written whole (the file size limit stands in for a full disk)
// ends the program with the reason, never as "No DXF files found".
TEST(Select, FullDiskForTheListingIsSaid) {
    ScratchDir dir;
    for (int i = 0; i < 40; ++i) files({"F" + std::to_string(i) + ".DXF"});
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{512, 512};
        setrlimit(RLIMIT_FSIZE, &lim);
        Session s;
        s.opts.selectall = 1;
        try {
            queue::selectdxf(s.ctx);
        } catch (const qtest::Interr& e) {
            _exit(e.message == "Could not write PLOT.TMP: File too large" ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
