// The queue driver (F2) on a headless console with a fixed clock, on the real screens
// with a recorder.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "screens_recorder.h"
#include "queue/names.h"
#include "platform/clock.h"
#include "support/testsupport.h"

using namespace vorandel;
using qtest::Session;
using vtest::exists;
using vtest::readfile;
using vtest::ScratchDir;
using vtest::writefile;

namespace {

const std::string kPlan = vtest::fixture("queue/plan.dxf");
const std::string kTrunc = vtest::fixture("queue/trunc.dxf");  // 51 lines, cut after a code line
const std::string kStamp = "Mon Jan 04 15:07:09 1993";
const std::string kTitle = "\r\n\r\n   Log file for VORANDEL :\r\n\r\n";
const std::string kHeading = "\r\n== VORANDEL DXF Translations ===========================\r\n";
const std::string kScript = "1\r\n\r\nDXFIN\r\n\r\nEND\r\n0\r\n";
const std::string kDone = "    The new translation file(s) have the filename endding with $   ";

std::string entry(const std::string& name, const std::string& release, const std::string& stamp = kStamp) {
    return "Time : " + stamp + "\r\n       Translating : " + name + "  -> AutoCAD " + release + "\r\n";
}

// The report line of PLAN.DXF (and its copies), whose VIEWPORT no older release has.
std::string leftout(const std::string& name, const std::string& release) {
    return name + ".DXF: left out for " + release + ": 1 VIEWPORT" + (release == "2.5" ? ", 1 3DFACE" : "") + "\r\n";
}

std::string batchheading(const std::string& stamp = kStamp) {
    return "ECHO OFF\r\nREM   Batch file created by VORANDEL " + stamp + "\r\n\r\nREM\r\n";
}

// Queue lines as the selection writes them.
void queuefile(std::initializer_list<std::string> names) {
    std::string text;
    for (const auto& n : names) text += n + std::string(n.size() < 8 ? 8 - n.size() : 0, ' ') + "\r\n";
    writefile("PLOT.LIS", text);
}

// The screen without the status line, which the closing message rewrites.
std::string withoutstatus(const std::string& dump) {
    std::size_t a = 0;
    for (int i = 1; i < 23; ++i) a = dump.find('\n', a) + 1;
    std::size_t b = dump.find('\n', a) + 1;
    return dump.substr(0, a) + dump.substr(b);
}

// Rows top..bottom, columns l..r of a screen dump (1-based), one string per row.
std::vector<std::string> rect(const std::string& dump, int l, int t, int r, int b) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (int row = 1; row <= b; ++row) {
        std::size_t end = dump.find('\n', start);
        if (row >= t) {
            std::string line = dump.substr(start, end - start), out;
            int col = 0;
            for (std::size_t i = 0; i < line.size();) {
                unsigned char c = static_cast<unsigned char>(line[i]);
                std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                if (++col >= l && col <= r) out += line.substr(i, len);
                i += len;
            }
            rows.push_back(out);
        }
        start = end + 1;
    }
    return rows;
}

}  // namespace

// Two runs with the log and the batch file on: the title once, a heading per run, two
// lines per file, the error line of a truncated input before its entry; makedwg.bat and
// DXFIN.SCR rewritten by each run.
TEST(Dotrans, LogBatchAndScriptFiles) {
    ScratchDir dir;
    writefile("PLAN.DXF", kPlan);
    writefile("TRUNC.DXF", kTrunc);
    writefile("DRAWING1.DXF", kPlan);
    queuefile({"PLAN", "TRUNC", "DRAWING1"});
    Session s;
    s.opts.logfile = 1;
    s.opts.batch = 1;
    queue::dotrans(s.ctx);
    std::string run1 = kTitle + kHeading + entry("PLAN", "10.0") + leftout("PLAN", "10.0") +
                       "   ERROR - Error in DXF at line : 52 in TRUNC.DXF\r\n\r\n" + entry("TRUNC", "10.0") +
                       entry("DRAWING1", "10.0") + leftout("DRAWING1", "10.0");
    EXPECT_EQ(readfile("VORANDEL.LOG"), run1);
    EXPECT_EQ(readfile("makedwg.bat"), batchheading() + "ACAD PLAN$= DXFIN\r\nACAD TRUNC$= DXFIN\r\nACAD DRAWING$= DXFIN\r\n");
    EXPECT_EQ(readfile("DXFIN.SCR"), kScript);
    EXPECT_EQ(kScript.size(), 22u);
    EXPECT_TRUE(exists("DRAWING$.DXF"));
    EXPECT_EQ(s.screens.poperrs, std::vector<std::string>{std::string(dxf::kEofMessage)});

    // A second run, for 9.0, an hour later.
    s.clock = platform::FixedClock{qtest::fixedtime() + 3600};
    const std::string later = "Mon Jan 04 16:07:09 1993";
    s.opts.target = 3;
    queuefile({"PLAN"});
    queue::dotrans(s.ctx);
    EXPECT_EQ(readfile("VORANDEL.LOG"), run1 + kHeading + entry("PLAN", "9.0", later) + leftout("PLAN", "9.0"));
    EXPECT_EQ(readfile("makedwg.bat"), batchheading(later) + "ACAD PLAN$= DXFIN\r\n");
    EXPECT_EQ(readfile("DXFIN.SCR"), kScript);
}

TEST(Dotrans, ReleaseTextPerTarget) {
    const char* release[] = {"", "2.5", "2.6", "9.0", "10.0", "12"};
    for (int target = 1; target <= 5; ++target) {
        ScratchDir dir;
        writefile("PLAN.DXF", kPlan);
        writefile("VORANDEL.LOG", "earlier\r\n");  // appended to, never rewritten; no title
        queuefile({"PLAN", "PLAN"});
        Session s;
        s.opts.logfile = 1;
        s.opts.target = target;
        queue::dotrans(s.ctx);
        const std::string left = target <= 4 ? leftout("PLAN", release[target]) : "";  // Release 12 has it
        EXPECT_EQ(readfile("VORANDEL.LOG"),
                  "earlier\r\n" + kHeading + entry("PLAN", release[target]) + left + entry("PLAN", release[target]) + left);
    }
}

// What a translation converted or left out follows the file's entry in the log.
TEST(Dotrans, ReportLineInLog) {
    ScratchDir dir;
    writefile("PLAN.DXF", kPlan);
    writefile("NEWER.DXF", vtest::fixture("newer/lwpolyline.dxf"));
    queuefile({"NEWER", "PLAN"});
    Session s;
    s.opts.logfile = 1;
    s.opts.target = 2;
    queue::dotrans(s.ctx);
    EXPECT_EQ(readfile("VORANDEL.LOG"), kTitle + kHeading + entry("NEWER", "2.6") +
                                            "NEWER.DXF: Release 2000 drawing; converted 3 LWPOLYLINE\r\n" +
                                            entry("PLAN", "2.6") + leftout("PLAN", "2.6"));
}

// DRAWING1 gives DRAWING$.DXF and DRAWING1.DEL; with `delfile` on the .DEL holds the
// entities removed whole, replacing an earlier file of that name; with it off no .DEL is
// made, and one that was there before is left as it was.
TEST(Dotrans, DeletedEntityFile) {
    for (int delfile : {1, 0}) {
        ScratchDir dir;
        writefile("DRAWING1.DXF", kPlan);
        writefile("PLAN.DXF", kPlan);
        writefile("DRAWING1.DEL", "earlier\r\n");
        writefile("PLAN.DEL", "earlier\r\n");
        writefile("OTHER.DEL", "not queued\r\n");
        queuefile({"DRAWING1", "PLAN"});
        Session s;
        s.opts.delfile = delfile;
        queue::dotrans(s.ctx);
        EXPECT_TRUE(exists("DRAWING$.DXF"));
        EXPECT_TRUE(exists("PLAN$.DXF"));
        EXPECT_FALSE(exists("DRAWING1$.DXF"));
        EXPECT_EQ(readfile("OTHER.DEL"), "not queued\r\n");
        if (delfile) {
            std::string del = readfile("DRAWING1.DEL");
            EXPECT_TRUE(del.starts_with("  0\r\nVIEWPORT\r\n  8\r\n0\r\n")) << del;
            EXPECT_NE(del.find("999\r\na comment of the viewport\r\n"), std::string::npos);
            EXPECT_EQ(del.find("3DFACE"), std::string::npos);  // kept for 10.0
            EXPECT_EQ(readfile("PLAN.DEL"), del);
        } else {
            EXPECT_EQ(readfile("DRAWING1.DEL"), "earlier\r\n");
            EXPECT_EQ(readfile("PLAN.DEL"), "earlier\r\n");
            EXPECT_FALSE(exists("DRAWING.DEL"));
        }
    }
}

TEST(Dotrans, BatchOffLeavesBatchAndScriptFilesAlone) {
    ScratchDir dir;
    writefile("PLAN.DXF", kPlan);
    writefile("makedwg.bat", "mine\r\n");
    queuefile({"PLAN"});
    Session s;
    queue::dotrans(s.ctx);
    EXPECT_EQ(readfile("makedwg.bat"), "mine\r\n");
    EXPECT_FALSE(exists("DXFIN.SCR"));
    EXPECT_FALSE(exists("VORANDEL.LOG"));
    EXPECT_TRUE(exists("PLAN$.DXF"));
}

// An empty queue file: no window, no file opened; the log gets its heading, the batch
// file its heading, and the closing message stands on the status line.
TEST(Dotrans, EmptyQueueFile) {
    ScratchDir dir;
    writefile("PLOT.LIS", "");
    Session s;
    s.opts.logfile = 1;
    s.opts.batch = 1;
    std::string before = s.console.dump_text();
    queue::dotrans(s.ctx);
    EXPECT_EQ(readfile("VORANDEL.LOG"), kTitle + kHeading);
    EXPECT_EQ(readfile("makedwg.bat"), batchheading());
    EXPECT_EQ(readfile("DXFIN.SCR"), kScript);
    EXPECT_EQ(withoutstatus(s.console.dump_text()), withoutstatus(before));
    EXPECT_EQ(s.row(23, 3, 79), "  " + kDone + std::string(77 - 2 - kDone.size(), ' '));
    EXPECT_EQ(s.screens.statmsg_screens.size(), 1u);
}

TEST(Dotrans, MissingQueueFileIsAnInternalError) {
    ScratchDir dir;
    Session s;
    try {
        queue::dotrans(s.ctx);
        ADD_FAILURE() << "no internal error";
    } catch (const qtest::Interr& e) {
        EXPECT_EQ(e.message, " Could not open PLOT.LIS");
    }
}

// A screen too small for the translation window: the screen under it cannot be saved.
TEST(Dotrans, ScreenTooSmallIsAnInternalError) {
    ScratchDir dir;
    writefile("PLAN.DXF", kPlan);
    queuefile({"PLAN"});
    Session s(queue::kColourSet, 70, 25);
    try {
        queue::dotrans(s.ctx);
        ADD_FAILURE() << "no internal error";
    } catch (const qtest::Interr& e) {
        EXPECT_EQ(e.message, "Gettext failed in dotrans()");
        EXPECT_EQ(e.stdoutline, "");
    }
    EXPECT_FALSE(exists("PLAN$.DXF"));
}

// The window with its shadow, drawn afresh for each file; the TURBO banner with turbo
// on; the group echo staircase with it off. The screen under the window comes back, and
// the selection panel is current again with the cursor where it was.
TEST(Dotrans, TranslationWindow) {
    ScratchDir dir;
    writefile("PLAN.DXF", kPlan);
    writefile("SECOND.DXF", kPlan);
    queuefile({"PLAN", "SECOND"});
    Session s;
    s.console.write("\r\n abc");
    std::string before = s.console.dump_text(), beforeattrs = s.console.dump_attrs();
    queue::dotrans(s.ctx);
    ASSERT_EQ(s.screens.statmsg_screens.size(), 7u);  // three sections per file, and the last
    std::vector<std::string> turbo = {
        " ╔═════════════════════════════════════╗ ",
        " ║                                     ║ ",
        " ║                                     ║ ",
        " ║ ###### #    # #####  #####   ####   ║ ",
        " ║   ##   #    # #    # #    # #    #  ║ ",
        " ║   ##   #    # #####  #####  #    #  ║ ",
        " ║   ##   #    # #  #   #    # #    #  ║ ",
        " ║   ##    ####  #    # #####   ####   ║ ",
        " ║                                     ║ ",
        " ╚═════════════════════════════════════╝ ",
        "     File translation is : PLAN.DXF      ",
        // The bottom row: the file's place in the queue and the bytes read (all of them:
        // the drawing is one block).
        " file 1 of 2         ██████████████████  ",
    };
    EXPECT_EQ(rect(s.screens.statmsg_screens[0], 19, 9, 59, 20), turbo);
    turbo[10] = "     File translation is : SECOND.DXF    ";
    turbo[11] = " file 2 of 2         ██████████████████  ";
    EXPECT_EQ(rect(s.screens.statmsg_screens[3], 19, 9, 59, 20), turbo);
    // Colours: the window light grey on green, its shadow on black.
    const std::string& attrs = s.screens.statmsg_attrs[0];
    auto cell = [&](int col, int row) { return attrs.substr(static_cast<std::size_t>((row - 1) * 161 + 2 * (col - 1)), 2); };
    EXPECT_EQ(cell(19, 9), "27");
    EXPECT_EQ(cell(59, 20), "27");
    EXPECT_EQ(cell(60, 10).substr(0, 1), "0");  // the shadow's column
    EXPECT_EQ(cell(20, 21).substr(0, 1), "0");  // and its row
    EXPECT_EQ(cell(60, 9), beforeattrs.substr(8 * 161 + 2 * 59, 2));  // not shadow
    EXPECT_EQ(withoutstatus(s.console.dump_text()), withoutstatus(before));
    EXPECT_EQ(s.console.dump_attrs().substr(0, 22 * 161), beforeattrs.substr(0, 22 * 161));
    EXPECT_EQ(s.console.window().left, 3);
    EXPECT_EQ(s.console.window().top, 6);
    EXPECT_EQ(s.console.cursor_col(), 5);
    EXPECT_EQ(s.console.cursor_row(), 2);
    EXPECT_EQ(s.console.attribute() >> 4, queue::kColourSet.workbg);

    // Turbo off: the name on the window's second row, the groups echoed below it, each
    // code line from the left edge and its value one row down at the column it reached.
    ScratchDir dir2;
    writefile("PLAN.DXF", kPlan);
    queuefile({"PLAN"});
    Session o;
    o.opts.turbo = 0;
    queue::dotrans(o.ctx);
    auto w = rect(o.screens.statmsg_screens[0], 19, 9, 59, 14);
    EXPECT_EQ(w[0], std::string(41, ' '));
    EXPECT_EQ(w[1], "     File translation is : PLAN.DXF      ");
    EXPECT_EQ(w[2], "  0                                      ");
    EXPECT_EQ(w[3], "   SECTION                               ");
    EXPECT_EQ(w[4], "  2                                      ");
    EXPECT_EQ(w[5], "   HEADER                                ");
}

// A truncated input: the error box, then the run goes on; the output written so far is
// kept; the screen under the window comes back exactly.
TEST(Dotrans, TruncatedInputGoesOn) {
    ScratchDir dir;
    writefile("TRUNC.DXF", kTrunc);
    writefile("PLAN.DXF", kPlan);
    queuefile({"TRUNC", "PLAN"});
    Session s;
    std::string before = s.console.dump_text(), attrs = s.console.dump_attrs();
    queue::dotrans(s.ctx);
    EXPECT_EQ(s.screens.poperrs, std::vector<std::string>{std::string(dxf::kEofMessage)});
    EXPECT_EQ(s.screens.poperr_files, std::vector<std::string>{"TRUNC.DXF"});  // the box names the file
    EXPECT_TRUE(readfile("TRUNC$.DXF").ends_with("  8\r\n0\r\n 10\r\nENDSEC"));
    EXPECT_TRUE(readfile("PLAN$.DXF").ends_with("  0\r\nEOF\r\n"));
    EXPECT_EQ(withoutstatus(s.console.dump_text()), withoutstatus(before));
    EXPECT_EQ(withoutstatus(s.console.dump_attrs()), withoutstatus(attrs));
}

// A queued file that cannot be translated is passed over with a report, nothing created
// for it, no log entry and no batch line; the run goes on. (A .DEL that cannot be made
// counts only with the deleted-entity option on.)
TEST(Dotrans, PassedOverFiles) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string box;  // empty: passed over without a report
        std::string log;
        std::vector<std::string> absent;
    } cases[] = {
        {"GONE", [] {}, "ERROR : Input DXF file not found  ", "   ERROR - Input DXF file GONE.DXF not found\r\n\r\n",
         {"GONE$.DXF", "GONE.DEL"}},
        {"FIFO", [] { mkfifo("FIFO.DXF", 0644); }, "ERROR : Input DXF file not found  ",
         "   ERROR - Input DXF file FIFO.DXF not found\r\n\r\n", {"FIFO$.DXF", "FIFO.DEL"}},
        {"CANT",
         [] {
             writefile("CANT.DXF", kPlan);
             mkdir("CANT$.DXF", 0755);
         },
         "ERROR : Cannot create output file ", "   ERROR - Cannot create output DXF file CANT$.DXF\r\n\r\n", {"CANT.DEL"}},
        {"NODEL",
         [] {
             writefile("NODEL.DXF", kPlan);
             mkdir("NODEL.DEL", 0755);
         },
         "ERROR : Cannot create output file ", "   ERROR - Cannot create output DXF file NODEL.DEL\r\n\r\n",
         {"NODEL$.DXF"}},
        {"DRAWING$", [] { writefile("DRAWING$.DXF", kPlan); }, "ERROR : Output would replace input",
         "   ERROR - Output file DRAWING$.DXF would replace the input file\r\n\r\n", {"DRAWING$.DEL"}},
        {"NEWER", [] { writefile("newer.dwg", "AC1015" + std::string(200, '\0')); },
         "ERROR : DWG of another release    ",
         "   ERROR - NEWER.DWG is a drawing file of a release this program cannot read\r\n\r\n",
         {"NEWER$.DXF", "NEWER.DEL"}},
        {"../PLAN", [] {}, "", "", {}},
        {"PLAN.DXF", [] {}, "", "", {}},
        {" PLAN", [] {}, "", "", {}},
        {"", [] {}, "", "", {}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writefile("PLAN.DXF", kPlan);
        c.setup();
        writefile("PLOT.LIS", std::string(c.name) + "\r\nPLAN    \r\n");
        Session s;
        s.opts.logfile = 1;
        s.opts.batch = 1;
        s.opts.delfile = 1;
        std::string before = s.console.dump_text();
        queue::dotrans(s.ctx);
        if (c.box.empty())
            EXPECT_TRUE(s.screens.poperrs.empty()) << c.name;
        else
            EXPECT_EQ(s.screens.poperrs, std::vector<std::string>{c.box}) << c.name;
        EXPECT_EQ(readfile("VORANDEL.LOG"), kTitle + kHeading + c.log + entry("PLAN", "10.0") + leftout("PLAN", "10.0")) << c.name;
        EXPECT_EQ(readfile("makedwg.bat"), batchheading() + "ACAD PLAN$= DXFIN\r\n") << c.name;
        for (const auto& f : c.absent) EXPECT_FALSE(exists(f)) << c.name << ": " << f;
        if (exists(std::string(c.name) + ".DXF") && std::string(c.name) != "FIFO") {
            EXPECT_EQ(readfile(std::string(c.name) + ".DXF"), kPlan) << c.name;
        }
        EXPECT_TRUE(exists("PLAN$.DXF")) << c.name;
        EXPECT_EQ(withoutstatus(s.console.dump_text()), withoutstatus(before)) << c.name;
    }
}

// An output that cannot be written (here the file size limit stands in for a full disk)
// is reported with its reason; the old output stays whole, the error line stands in the
// log instead of the file's entry, it gets no batch line, and the run goes on. The run happens in a child process, which gives
// back what it saw through its exit code.
TEST(Dotrans, FailedWriteReported) {
    ScratchDir dir;
    std::string big = "  0\nSECTION\n  2\nENTITIES\n";
    while (big.size() < 200000) big += "  0\nLINE\n  8\n0\n 10\n1.0\n 20\n2.0\n 11\n3.0\n 21\n4.0\n";
    big += "  0\nENDSEC\n  0\nEOF\n";
    writefile("FULL.DXF", big);
    writefile("FULL$.DXF", "the old output");
    writefile("PLAN.DXF", kPlan);
    queuefile({"FULL", "PLAN"});
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &lim);
        Session s;
        s.opts.logfile = 1;
        s.opts.batch = 1;
        queue::dotrans(s.ctx);
        const bool box = s.screens.poperrs == std::vector<std::string>{"ERROR : Could not write output DXF"};
        const bool err = s.screens.errlines == std::vector<std::string>{"FULL$.DXF: File too large"};
        _exit((box ? 0 : 1) | (err ? 0 : 2));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The error line stands instead of the file's entry, and the batch file does not
    // load an output that was not written.
    EXPECT_EQ(readfile("VORANDEL.LOG"), kTitle + kHeading +
                                            "   ERROR - Could not write output DXF file FULL$.DXF\r\n\r\n" +
                                            entry("PLAN", "10.0") + leftout("PLAN", "10.0"));
    EXPECT_EQ(readfile("makedwg.bat"), batchheading() + "ACAD PLAN$= DXFIN\r\n");
    EXPECT_EQ(readfile("FULL$.DXF"), "the old output");
    EXPECT_TRUE(readfile("PLAN$.DXF").ends_with("EOF\r\n"));
    EXPECT_FALSE(exists("FULL.DEL"));
}

// Every queued file comes out as the command line translates it, byte for byte, for
// every target; the deleted-entity file holds what the engine removed.
TEST(Dotrans, OutputEqualsCommandLine) {
    const char* inputs[][2] = {{"PLAN", "queue/plan.dxf"},         {"TRUNC", "queue/trunc.dxf"},
                               {"DISPATCH", "entities/dispatch.dxf"}, {"BLOCKS", "entities/blocks.dxf"},
                               {"POLYFLAG", "entities/polyflags.dxf"}, {"SITEPLAN", "entities/groupfilters.dxf"}};
    for (int target = 1; target <= 4; ++target) {
        ScratchDir dir;
        std::vector<std::string> names;
        std::string lis;
        for (const auto& in : inputs) {
            writefile(std::string(in[0]) + ".DXF", vtest::fixture(in[1]));
            lis += std::string(in[0]) + std::string(8 - std::strlen(in[0]), ' ') + "\r\n";
        }
        writefile("PLOT.LIS", lis);
        Session s;
        s.opts.target = target;
        s.opts.delfile = 1;
        s.opts.turbo = target % 2;  // the echo changes nothing in the files
        queue::dotrans(s.ctx);
        for (const auto& in : inputs) {
            std::string base = in[0];
            std::string out = queue::dollarname(base) + ".DXF";
            std::string queued = readfile(out);
            auto r = vtest::run_vorandel({std::to_string(target), base});
            EXPECT_NE(r.status, 1) << r.out;
            EXPECT_EQ(queued, readfile(out)) << base << " for target " << target;
            EXPECT_FALSE(queued.empty());
            std::string golden = std::string(in[1]);
            golden = golden.substr(0, golden.size() - 4) + ".t" + std::to_string(target) + ".del";
            if (base == "DISPATCH" || base == "BLOCKS" || base == "POLYFLAG") {
                EXPECT_EQ(readfile(base + ".DEL"), vtest::fixture(golden)) << base << " for target " << target;
            }
        }
    }
}

// The group echo (turbo off) shows the UTF-8 text of a newer drawing decoded, and the
// text of an older one as its code page 437 bytes.
TEST(Dotrans, EchoShowsUtf8TextDecoded) {
    struct Case {
        std::string value;
        std::string shown;
    } cases[] = {
        {"Grüße an Zoë\r\n", "Grüße an Zoë"},
        {"\x8E" "rger \x9B" "5\r\n", "Ärger ¢5"},  // cp437 bytes
        {"\xC3\x28 x\n", "├( x"},                 // not UTF-8: cp437 bytes
        {"Maße \x81\r\n", "Ma├ƒe ü"},             // not all UTF-8: every byte cp437
        {"日本 €\r\n", "?? ?"},                   // UTF-8 the screen has no glyph for
        {"plain\r\n", "plain"},
    };
    for (const auto& c : cases) {
        Session s;
        s.screens.transwin();
        s.console.clear_window();
        s.reporter.echo("  1\r\n", c.value);
        EXPECT_EQ(s.row(9, 19, 59), "  1" + std::string(38, ' '));
        std::string row = s.row(10, 19, 59);
        EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), c.shown) << c.value;
    }
}

// A queued name with no DXF file but a drawing file is translated from the drawing file.
TEST(Dotrans, DrawingFileQueued) {
    ScratchDir dir;
    writefile("plan2.dwg", vtest::fixture("dwg/complex_ac1009.dwg"));
    queuefile({"PLAN2"});
    Session s;
    s.opts.logfile = 1;
    queue::dotrans(s.ctx);
    EXPECT_TRUE(s.screens.poperrs.empty());
    std::string out = readfile("PLAN2$.DXF");
    EXPECT_TRUE(out.ends_with("  0\r\nEOF\r\n"));
    EXPECT_NE(out.find("AC1006"), std::string::npos);
    EXPECT_NE(out.find("ATTRIB"), std::string::npos);
}

// A binary DXF file is queued like any other and translated by the engine's binary input.
TEST(Dotrans, BinaryDrawingQueued) {
    ScratchDir dir;
    const std::string binary = vtest::fixture("queue/plan_bin.dxf");  // plan.dxf in binary form
    writefile("BPLAN.DXF", binary);
    queuefile({"BPLAN"});
    Session s;
    queue::dotrans(s.ctx);
    EXPECT_TRUE(s.screens.poperrs.empty());
    const std::string out = readfile("BPLAN$.DXF");
    EXPECT_EQ(out, dxf::translate_memory(binary, s.opts.target).out);
    EXPECT_NE(out.find(" 20\r\n2.0\r\n"), std::string::npos);
    EXPECT_TRUE(out.ends_with("  0\r\nEOF\r\n"));
}

// Whatever another user planted under a name the run writes (a link to the input or to
// another drawing, a hard link, a dangling link, a FIFO): an output name is replaced by
// the new file, never written through; the log is refused with its box and the run goes
// on without it. Nothing hangs, and no temporary file is left.
TEST(Dotrans, PlantsUnderEveryNameAreNeverWrittenThrough) {
    struct Plant {
        const char* what;
        void (*make)(const char* name);
    } plants[] = {
        {"a link to the input", [](const char* n) { ASSERT_EQ(symlink("PLAN.DXF", n), 0); }},
        {"a hard link to the input", [](const char* n) { ASSERT_EQ(link("PLAN.DXF", n), 0); }},
        {"a link to another drawing", [](const char* n) { ASSERT_EQ(symlink("OTHER.DXF", n), 0); }},
        {"a dangling link", [](const char* n) { ASSERT_EQ(symlink("sub/NEW", n), 0); }},
        {"a FIFO", [](const char* n) { ASSERT_EQ(mkfifo(n, 0644), 0); }},
    };
    for (const char* name : {"PLAN$.DXF", "PLAN.DEL", "makedwg.bat", "DXFIN.SCR", "VORANDEL.LOG"}) {
        for (const auto& p : plants) {
            const std::string what = std::string(name) + " as " + p.what;
            ScratchDir dir;
            writefile("PLAN.DXF", kPlan);
            writefile("OTHER.DXF", "another drawing");
            mkdir("sub", 0755);
            p.make(name);
            queuefile({"PLAN"});
            Session s;
            s.opts.logfile = 1;
            s.opts.batch = 1;
            s.opts.delfile = 1;
            queue::dotrans(s.ctx);
            EXPECT_EQ(readfile("PLAN.DXF"), kPlan) << what;
            EXPECT_EQ(readfile("OTHER.DXF"), "another drawing") << what;
            EXPECT_FALSE(exists("sub/NEW")) << what;
            for (const char* out : {"PLAN$.DXF", "PLAN.DEL", "makedwg.bat", "DXFIN.SCR"}) {
                struct stat st;
                ASSERT_EQ(lstat(out, &st), 0) << what << ": " << out;
                EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << what << ": " << out;
            }
            EXPECT_TRUE(readfile("PLAN$.DXF").ends_with("EOF\r\n")) << what;
            if (std::string(name) == "VORANDEL.LOG") {
                EXPECT_EQ(s.screens.poperrs, std::vector<std::string>{"Cannot write log file VORANDEL.LOG"}) << what;
                ASSERT_EQ(s.screens.errlines.size(), 1u) << what;
                EXPECT_TRUE(s.screens.errlines[0].starts_with("VORANDEL.LOG: ")) << what;
            } else {
                EXPECT_EQ(s.screens.poperrs, std::vector<std::string>{}) << what;
                EXPECT_EQ(readfile("VORANDEL.LOG"), kTitle + kHeading + entry("PLAN", "10.0") + leftout("PLAN", "10.0")) << what;
            }
            for (const auto& e : std::filesystem::directory_iterator("."))
                EXPECT_NE(e.path().filename().string()[0], '.') << what << ": " << e.path();
        }
    }
}

// 8,000 drawings in one folder, selected and translated: the folder is read once per
// selection and once per run, not once per name (this took minutes when every lookup of
// an output name read the whole folder again).
TEST(Dotrans, EightThousandQueuedFiles) {
    ScratchDir dir;
    const std::string small = "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n  0\nENDSEC\n  0\nEOF\n";
    for (int i = 0; i < 8000; ++i) writefile("D" + std::to_string(i) + ".DXF", small);
    Session s;
    s.opts.selectall = 1;
    queue::selectdxf(s.ctx);
    EXPECT_EQ(s.queue.queuecount, 8000);
    s.opts.selectall = 0;
    queue::dotrans(s.ctx);
    EXPECT_TRUE(s.screens.poperrs.empty());
    for (int i : {0, 1234, 7999}) EXPECT_TRUE(readfile("D" + std::to_string(i) + "$.DXF").ends_with("EOF\r\n")) << i;
    std::size_t outputs = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().find('$') != std::string::npos) ++outputs;
    EXPECT_EQ(outputs, 8000u);
}

namespace {

// A drawing of many blocks of the reader: the progress row moves while it is read.
std::string bigdrawing(int lines) {
    std::string d = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    for (int i = 0; i < lines; ++i)
        d += "  0\r\nLINE\r\n  8\r\n0\r\n 10\r\n" + std::to_string(i) + ".0\r\n 20\r\n0.0\r\n 11\r\n1.0\r\n 21\r\n1.0\r\n";
    return d + "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
}

}  // namespace

// Each file's window goes to the terminal as it opens, with "file N of M"; a drawing of
// many blocks shows its bar filling, and the screen is kept drawn while it is read.
TEST(Dotrans, WindowSentAsItOpensAndProgressMoves) {
    ScratchDir dir;
    writefile("PLAN.DXF", kPlan);
    writefile("BIG.DXF", bigdrawing(40000));  // about 3 MB: a dozen blocks
    queuefile({"PLAN", "BIG", "GONE"});
    Session s;
    s.backend.record_flushes(true);
    std::vector<std::string> rows;  // the progress row at every tick
    s.backend.on_tick([&] {
        std::string r = s.row(20, 19, 59);
        if (rows.empty() || rows.back() != r) rows.push_back(r);
    });
    queue::dotrans(s.ctx);

    auto sent = [&](const std::string& name, const std::string& place) {
        for (const std::string& f : s.backend.flushed())
            if (f.find("File translation is : " + name) != std::string::npos && f.find(place) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(sent("PLAN.DXF", " file 1 of 3 "));
    EXPECT_TRUE(sent("BIG.DXF", " file 2 of 3 "));
    EXPECT_TRUE(sent("GONE.DXF", " file 3 of 3 "));  // passed over, but seen

    // BIG's bar from empty to full through the cells between.
    std::vector<std::string> big;
    for (const auto& r : rows)
        if (r.starts_with(" file 2 of 3 ")) big.push_back(r.substr(21));
    ASSERT_GE(big.size(), 5u);
    EXPECT_EQ(big.front(), "░░░░░░░░░░░░░░░░░░  ");
    EXPECT_EQ(big.back(), "██████████████████  ");
    // Each step fills more of it: the whole blocks before the half one, the light shade after.
    auto filled = [](const std::string& bar) {
        std::size_t halves = 0;
        for (std::size_t i = 0; i < bar.size();) {
            if (bar.compare(i, 3, "█") == 0) halves += 2;
            if (bar.compare(i, 3, "▌") == 0) halves += 1;
            i += static_cast<unsigned char>(bar[i]) >= 0xE0 ? 3 : 1;
        }
        return halves;
    };
    for (std::size_t i = 1; i < big.size(); ++i) EXPECT_LT(filled(big[i - 1]), filled(big[i])) << big[i];
    EXPECT_NE(std::find_if(big.begin(), big.end(), [](const std::string& b) { return b.find("▌") != std::string::npos; }),
              big.end());
    EXPECT_GE(s.backend.ticks(), 12);
    EXPECT_TRUE(readfile("BIG$.DXF").ends_with("  0\r\nEOF\r\n"));
}

// Turbo off: the group echo scrolls above the progress row and leaves it standing.
TEST(Dotrans, EchoScrollsAboveTheProgressRow) {
    ScratchDir dir;
    writefile("BIG.DXF", bigdrawing(20000));
    queuefile({"BIG"});
    Session s;
    s.opts.turbo = 0;
    std::vector<std::string> seen;
    std::string above;
    s.backend.on_tick([&] {
        seen.push_back(s.row(20, 19, 59));
        above = s.row(18, 19, 59);
    });
    queue::dotrans(s.ctx);
    ASSERT_FALSE(seen.empty());
    for (const auto& r : seen) EXPECT_TRUE(r.starts_with(" file 1 of 1 ")) << r;
    EXPECT_NE(above, std::string(41, ' '));  // the groups echoed above it (row 19 is the one the echo scrolls blank)
}

// ESC stops a run: between two files (the files before stay translated, nothing of the
// rest is made), or between two blocks of a file (its new outputs discarded, an older
// translation left as it was). Every other key typed is dropped on the way.
TEST(Dotrans, EscStopsTheRun) {
    {
        ScratchDir dir;
        writefile("A.DXF", kPlan);
        writefile("B.DXF", kPlan);
        queuefile({"A", "GONE", "B"});
        Session s;
        s.opts.logfile = 1;
        s.opts.batch = 1;
        s.screens.on_poperr = [&] {
            s.backend.push_typed('x');
            s.backend.push_typed(27);
            s.backend.push_typed(platform::kExtendedKey + 0x44);  // F10
        };
        EXPECT_EQ(queue::dotrans(s.ctx), queue::RunEnd::stopped);
        EXPECT_TRUE(exists("A$.DXF"));
        EXPECT_FALSE(exists("B$.DXF"));
        EXPECT_FALSE(exists("B.DEL"));
        EXPECT_EQ(s.backend.typed_left(), 0u);
        EXPECT_EQ(readfile("VORANDEL.LOG"), kTitle + kHeading + entry("A", "10.0") + leftout("A", "10.0") +
                                                "   ERROR - Input DXF file GONE.DXF not found\r\n\r\n"
                                                "   Translation stopped before B.DXF\r\n\r\n");
        EXPECT_EQ(readfile("makedwg.bat"), batchheading() + "ACAD A$= DXFIN\r\n");
        EXPECT_EQ(s.screens.statmsg_screens.size(), 4u);  // A's three, and the closing message
    }
    {
        ScratchDir dir;
        writefile("BIG.DXF", bigdrawing(40000));
        writefile("BIG$.DXF", "an older translation");
        writefile("C.DXF", kPlan);
        queuefile({"BIG", "C"});
        Session s;
        s.opts.logfile = 1;
        s.opts.delfile = 1;
        s.backend.on_tick([&] {
            if (s.backend.ticks() == 3) s.backend.push_typed(27);
        });
        std::string before = s.console.dump_text();
        EXPECT_EQ(queue::dotrans(s.ctx), queue::RunEnd::stopped);
        EXPECT_EQ(readfile("BIG$.DXF"), "an older translation");  // the new one discarded
        EXPECT_FALSE(exists("BIG.DEL"));
        EXPECT_FALSE(exists("C$.DXF"));
        for (const auto& e : std::filesystem::directory_iterator("."))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();  // no temporary file left
        EXPECT_EQ(readfile("VORANDEL.LOG"),
                  kTitle + kHeading + "   Translation of BIG.DXF stopped, its output not written\r\n\r\n");
        EXPECT_LT(s.backend.ticks(), 6);
        EXPECT_EQ(withoutstatus(s.console.dump_text()), withoutstatus(before));
        // The engine let go of the streams: the next run works.
        queuefile({"C"});
        EXPECT_EQ(queue::dotrans(s.ctx), queue::RunEnd::complete);
        EXPECT_TRUE(readfile("C$.DXF").ends_with("  0\r\nEOF\r\n"));
    }
}

// Runs the queue in a child process, with the deleted-entity option and the target given
// (0: the session's own), and returns the child's peak memory in KB; a run that failed or
// showed an error box fails the test (and gives a peak of -1).
static long runpeak(int delfile, int target) {
    pid_t pid = fork();
    if (pid == 0) {
        Session s;
        s.opts.delfile = delfile;
        if (target) s.opts.target = target;
        queue::dotrans(s.ctx);
        _exit(s.screens.poperrs.empty() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(ok) << status;
    return ok ? usage.ru_maxrss : -1;
}

// A vertex of 50 MB with the deleted-entity file on: the kept text and the text for the
// deleted-entity file are both held in bounded memory (the rest in a temporary file), so
// the run's peak stays far below the size of the vertex; the output is whole.
TEST(Dotrans, AHugeVertexIsHeldInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer holds freed memory back: no bound to check";
#endif
    ScratchDir dir;
    {
        std::string text = "  0\nSECTION\n  2\nENTITIES\n  0\nPOLYLINE\n  8\n0\n 66\n     1\n 70\n     0\n"
                           "  0\nVERTEX\n  8\n0\n 10\n1.0\n 20\n2.0\n";
        text.reserve(51 << 20);
        while (text.size() < (50u << 20)) text += "999\ncomment\n";
        text += "  0\nSEQEND\n  0\nENDSEC\n  0\nEOF\n";
        writefile("HUGE.DXF", text);
    }
    queuefile({"HUGE"});
    EXPECT_LT(runpeak(1, 0), 40 * 1024) << "peak KB";
    const std::string out = readfile("HUGE$.DXF");
    EXPECT_GT(out.size(), 55u << 20);
    EXPECT_TRUE(out.ends_with("  0\r\nSEQEND\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n"));
}

// A value line of 50 MB in a kept TEXT and in a 3DFACE that 2.5 leaves out, with the
// deleted-entity file on: each line is read in bounded memory (all but its first part in
// a temporary file) and written whole, to the output and to the deleted-entity file.
TEST(Dotrans, AHugeLineIsHeldInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer holds freed memory back: no bound to check";
#endif
    ScratchDir dir;
    const std::size_t size = 50u << 20;
    writefile("HUGE.DXF", "  0\nSECTION\n  2\nENTITIES\n  0\nTEXT\n  8\n0\n  1\n" + std::string(size, 'x') +
                              "\n  0\n3DFACE\n  8\n" + std::string(size, 'y') + "\n 10\n0.0\n  0\nENDSEC\n  0\nEOF\n");
    queuefile({"HUGE"});
    EXPECT_LT(runpeak(1, 1), 40 * 1024) << "peak KB";
    EXPECT_TRUE(readfile("HUGE$.DXF") == "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nTEXT\r\n  8\r\n0\r\n  1\r\n" +
                                             std::string(size, 'x') + "\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
    EXPECT_TRUE(readfile("HUGE.DEL") == "  0\r\n3DFACE\r\n  8\r\n" + std::string(size, 'y') + "\r\n 10\r\n0.0\r\n");
}

// Two queued drawings with the same output name (the '$' rule makes DRAWING$.DXF of both
// DRAWING1 and DRAWING2): the second is passed over with its box and log line, and the
// first one's translation stays; the batch file names the output once.
TEST(Dotrans, SameOutputNameTranslatedOnce) {
    ScratchDir dir;
    writefile("DRAWING1.DXF", kPlan);
    writefile("DRAWING2.DXF", "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n");
    writefile("OTHER.DXF", kPlan);
    queuefile({"DRAWING1", "DRAWING2", "OTHER"});
    Session s;
    s.opts.logfile = 1;
    s.opts.batch = 1;
    queue::dotrans(s.ctx);
    EXPECT_EQ(s.screens.poperrs, std::vector<std::string>{"ERROR : Output would replace other"});
    EXPECT_EQ(s.screens.poperrs[0].size(), 34u);
    EXPECT_EQ(s.screens.poperr_files, std::vector<std::string>{"DRAWING$.DXF"});

    EXPECT_EQ(readfile("VORANDEL.LOG"), kTitle + kHeading + entry("DRAWING1", "10.0") + leftout("DRAWING1", "10.0") +
                                            "   ERROR - Output file DRAWING$.DXF would replace another translation\r\n\r\n" +
                                            entry("OTHER", "10.0") + leftout("OTHER", "10.0"));
    EXPECT_EQ(readfile("makedwg.bat"), batchheading() + "ACAD DRAWING$= DXFIN\r\nACAD OTHER$= DXFIN\r\n");
    // The next run is a new one: DRAWING2 alone may write it.
    queuefile({"DRAWING2"});
    queue::dotrans(s.ctx);
    EXPECT_EQ(readfile("DRAWING$.DXF").find("HEADER"), std::string::npos);
}

// Short of memory in a queue run (a drawing file of 64 MB, which is read whole, under an
// address space 40 MB above what the process has): the run ends through interr with the
// file's name, the older output stays and no temporary file is left.
TEST(Dotrans, OutOfMemoryEndsThroughInterr) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit gives";
#endif
    ScratchDir dir;
    writefile("BIG.DXF", vtest::bigdrawingfile());
    writefile("BIG$.DXF", "an older translation");
    queuefile({"BIG"});
    pid_t pid = fork();
    if (pid == 0) {
        Session s;  // made before the limit: the console and the engine's buffers
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (40u << 20);
        rlimit lim{limit, limit};
        setrlimit(RLIMIT_AS, &lim);
        try {
            queue::dotrans(s.ctx);
        } catch (const qtest::Interr& e) {
            _exit(e.message == "Not enough memory to translate BIG.DXF" ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readfile("BIG$.DXF"), "an older translation");
    for (const auto& e : std::filesystem::directory_iterator("."))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// A log that cannot take more (the file size limit stands in for a full disk): its box,
// the reason for standard error, the log off for the rest of the run; the run goes on.
TEST(Dotrans, AFullLogIsSaidAndSwitchedOff) {
    ScratchDir dir;
    writefile("PLAN.DXF", kPlan);
    writefile("VORANDEL.LOG", std::string(4096, '-'));
    queuefile({"PLAN"});
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        Session s;
        s.opts.logfile = 1;
        queue::dotrans(s.ctx);
        const bool box = !s.screens.poperrs.empty() && s.screens.poperrs[0] == "Cannot write log file VORANDEL.LOG";
        const bool once = std::count(s.screens.poperrs.begin(), s.screens.poperrs.end(),
                                     std::string("Cannot write log file VORANDEL.LOG")) == 1;
        const bool err = !s.screens.errlines.empty() && s.screens.errlines[0] == "VORANDEL.LOG: File too large";
        _exit((box ? 0 : 1) | (once ? 0 : 2) | (err ? 0 : 4));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readfile("VORANDEL.LOG"), std::string(4096, '-'));
}
