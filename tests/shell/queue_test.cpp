// The selection and the queue run through the interactive mode, driven by scripted keys
// on a headless backend: the screens the user sees on the way and the files afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "interactive_session.h"
#include "support/testsupport.h"

using stest::attr;
using stest::Grid;
using vtest::exists;
using vtest::readfile;
using vtest::ScratchDir;
using vtest::writefile;
namespace scan = vorandel::platform::scan;

namespace {

constexpr int kF1 = scan::kF1, kF2 = scan::kF1 + 1, kF4 = scan::kF1 + 3, kF5 = scan::kF1 + 4;
using vorandel::platform::kEsc;
const std::string kPlan = vtest::fixture("queue/plan.dxf");
const std::string kTrunc = vtest::fixture("queue/trunc.dxf");

// A headless backend that keeps a copy of the screen each time the program waits for
// a fixed time (the error box), with the virtual time at which the wait began.
class WaitRecorder final : public vorandel::platform::Backend {
public:
    vorandel::platform::HeadlessBackend inner;
    struct Wait {
        Grid screen;
        std::int64_t at;
        int ms;
    };
    std::vector<Wait> waits;

    int columns() const override { return inner.columns(); }
    int rows() const override { return inner.rows(); }
    void show(const vorandel::platform::Screen& s, int col, int row) override {
        last_ = &s;
        inner.show(s, col, row);
    }
    int read_key() override { return inner.read_key(); }
    void delay(int ms) override {
        if (last_) waits.push_back({Grid(*last_), inner.now_ms(), ms});
        inner.delay(ms);
    }
    bool colour() const override { return inner.colour(); }

private:
    const vorandel::platform::Screen* last_ = nullptr;
};

struct Recorded {
    WaitRecorder backend;
    vorandel::platform::FixedClock clock{725900000};
    vorandel::shell::Interactive ui{backend, clock};
    int run() {
        try {
            return ui.run();
        } catch (const vorandel::platform::ScriptExhausted&) {
            return -1;
        }
    }
};

std::string cells(const Grid& g, int row, int from, int to) {
    std::string all = g.text(), out;
    std::size_t start = 0;
    for (int r = 1; r < row; ++r) start = all.find('\n', start) + 1;
    std::string line = all.substr(start, all.find('\n', start) - start);
    int col = 0;
    for (std::size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (++col >= from && col <= to) out += line.substr(i, len);
        i += len;
    }
    return out;
}

}  // namespace

// F1 with answers: the prompt lines in the selection panel, the names in the queue
// panel in the work colours, the count on the status line; the rest of the main screen
// as it was.
TEST(QueueInteractive, SelectionOnTheMainScreen) {
    ScratchDir dir;
    writefile("ABC.DXF", kPlan);
    writefile("DRAWING1.DXF", kPlan);
    writefile("DRAWING$.DXF", kPlan);
    writefile("ZED.DXF", kPlan);
    stest::Session s;
    Grid start(1, 1);
    s.then([&] { start = s.grid(); }).scan(kF1).key('Y').scan(kF5).key('y').key('e');
    EXPECT_EQ(s.run(), -1);
    Grid g = s.grid();
    EXPECT_EQ(s.text(11, 3, 22), " ABC      : Yes     ");
    EXPECT_EQ(s.text(12, 3, 22), " DRAWING1 :         ");
    EXPECT_EQ(s.text(13, 3, 22), " DRAWING1 : Yes     ");
    EXPECT_EQ(s.text(14, 3, 22), " ZED      :         ");
    EXPECT_EQ(s.text(15, 3, 22), "════════════════════");
    EXPECT_EQ(s.text(16, 3, 22), std::string(20, ' '));
    EXPECT_EQ(s.text(17, 3, 22), "Selection Stopped   ");
    EXPECT_EQ(s.text(19, 67, 78), "ABC     .DXF");
    EXPECT_EQ(s.text(20, 67, 78), "DRAWING1.DXF");
    EXPECT_EQ(s.status(), "Queue: 2 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0");
    EXPECT_EQ(readfile(s.ui.workfile("PLOT.LIS")), "ABC     \r\nDRAWING1\r\n");
    EXPECT_EQ(s.ui.queue().queuecount, 2);
    // Only the selection panel, the queue panel (blanked in red on blue, then the names)
    // and the status line changed.
    Grid want = start;
    for (int row = 6; row <= 20; ++row)
        for (int col = 3; col <= 22; ++col) want.at(col, row) = g.at(col, row);
    want.blank(67, 6, 78, 18, 0x14);
    want.write(67, 19, "ABC     .DXF", attr(4, 7));
    want.write(67, 20, "DRAWING1.DXF", attr(4, 7));
    for (int col = 3; col <= 79; ++col) want.at(col, 23) = g.at(col, 23);
    stest::expect_screen(g, want, "after F1");
}

// E after three files keeps the queue, and F2 translates those three; ESC empties it,
// and F2 then refuses.
TEST(QueueInteractive, StoppedThenF2AbortedThenF2) {
    for (int last : {int{'E'}, kEsc}) {
        ScratchDir dir;
        for (const char* n : {"A.DXF", "B.DXF", "C.DXF", "D.DXF"}) writefile(n, kPlan);
        stest::Session s;
        std::string box;
        s.scan(kF1).key('Y').key('Y').key('Y').key(last).scan(kF2).then([&] { box = s.text(12, 23, 56); }).key(' ');
        EXPECT_EQ(s.run(), -1);
        if (last == 'E') {
            EXPECT_EQ(box, "Translation complete - Hit any key");
            for (const char* n : {"A$.DXF", "B$.DXF", "C$.DXF"}) EXPECT_TRUE(exists(n)) << n;
            EXPECT_FALSE(exists("D$.DXF"));
            EXPECT_FALSE(exists(s.ui.workfile("PLOT.LIS")));
        } else {
            EXPECT_EQ(box, "No DXF files selected  Hit any key");
            EXPECT_FALSE(exists("A$.DXF"));
            EXPECT_EQ(readfile(s.ui.workfile("PLOT.LIS")), "A       \r\nB       \r\nC       \r\n");
        }
        EXPECT_TRUE(s.status().starts_with("Queue: 0 - ")) << s.status();
        for (int row = 6; row <= 20; ++row) EXPECT_EQ(s.text(row, 67, 78), std::string(12, ' ')) << row;
    }
}

// F4 takes every eligible file; a second F1 with nothing accepted leaves an empty queue
// that F2 refuses.
TEST(QueueInteractive, SelectAllThenEmptySelection) {
    ScratchDir dir;
    for (const char* n : {"ONE.DXF", "two.dxf", "THREE$.DXF", "FOUR.DXF"}) writefile(n, kPlan);
    stest::Session s;
    std::string status, lis, box;
    s.scan(kF4).then([&] {
        status = s.status();
        lis = readfile(s.ui.workfile("PLOT.LIS"));
    });
    s.scan(kF1).key('n').key('N').key('n').scan(kF2).then([&] { box = s.text(12, 23, 56); }).key(' ');
    EXPECT_EQ(s.run(), -1);
    EXPECT_EQ(status, "Queue: 3 - No log file - Turbo on - Delete off - Batch off - AutoCAD 10.0");
    EXPECT_EQ(lis, "FOUR    \r\nONE     \r\nTWO     \r\n");
    EXPECT_EQ(s.ui.opts().selectall, 0);
    EXPECT_EQ(readfile(s.ui.workfile("PLOT.LIS")), "");
    EXPECT_EQ(box, "No DXF files selected  Hit any key");
    EXPECT_FALSE(exists("ONE$.DXF"));
}

// A truncated drawing during a run: the red error box stands 1.5 virtual seconds over
// the translation window without a key, the next drawing is translated, and the screen
// under the window comes back exactly.
TEST(QueueInteractive, ErrorBoxDuringRun) {
    ScratchDir dir;
    writefile("AAA.DXF", kTrunc);
    writefile("BBB.DXF", kPlan);
    Recorded r;
    Grid before(1, 1), closing(1, 1);
    auto& keys = r.backend.inner;
    keys.push_scan(kF4);
    keys.push_action([&] { before = Grid(r.ui.console().screen()); });
    keys.push_scan(kF2);
    keys.push_action([&] { closing = Grid(r.ui.console().screen()); });
    keys.push_key(' ');
    EXPECT_EQ(r.run(), -1);
    ASSERT_EQ(r.backend.waits.size(), 1u);
    const auto& w = r.backend.waits[0];
    EXPECT_EQ(w.ms, 1500);
    EXPECT_EQ(cells(w.screen, 12, 21, 58), "║ ERROR : Unexpected end in DXF file ║");
    EXPECT_EQ(w.screen.cells()[11 * 80 + 30].attr, attr(4, 7));   // the box: work red
    EXPECT_EQ(w.screen.cells()[14 * 80 + 59].attr >> 4, 0);        // its shadow
    EXPECT_EQ(cells(w.screen, 16, 19, 59), " ║   ##    ####  #    # #####   ####   ║ ");
    EXPECT_EQ(cells(w.screen, 19, 19, 59), "     File translation is : AAA.DXF       ");
    EXPECT_EQ(w.screen.cells()[18 * 80 + 20].attr, attr(2, 7));    // the window: green
    EXPECT_EQ(r.backend.inner.now_ms(), 1500);
    EXPECT_TRUE(readfile("BBB$.DXF").ends_with("EOF\r\n"));
    EXPECT_TRUE(readfile("AAA$.DXF").ends_with("ENDSEC"));
    // Under the closing box, the status line holds the closing message; everywhere else
    // but the queue panel (blanked) and the box the screen is as before F2.
    std::string message = "      The new translation file(s) have the filename endding with $   ";
    message.resize(77, ' ');
    EXPECT_EQ(cells(closing, 23, 3, 79), message);
    Grid after = Grid(r.ui.console().screen());
    Grid want = before;
    for (int row = 6; row <= 20; ++row)
        for (int col = 67; col <= 78; ++col) want.at(col, row) = after.at(col, row);
    for (int col = 3; col <= 79; ++col) want.at(col, 23) = after.at(col, 23);
    stest::expect_screen(after, want, "after the run");
}

// PLOT.LIS that cannot be created ends the program as an internal error.
TEST(QueueInteractive, QueueFileCannotBeCreated) {
    ScratchDir dir;
    writefile("ABC.DXF", kPlan);
    stest::Session s;
    mkdir(s.ui.workfile("PLOT.LIS").c_str(), 0755);
    s.scan(kF1);
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(s.ui.stdout_text(), "\nVorandel terminated with internal error(s)\n   ERROR : Could not create PLOT.LIS\n\n");
    EXPECT_FALSE(exists(s.ui.workfile("PLOT.TMP")));
}
