// The queue room's screens over a headless console, recording what the tests look at,
// and a session of everything a selection or a queue run works on.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dxf/translate.h"
#include "support/fixedclock.h"
#include "platform/console.h"
#include "support/headless.h"
#include "queue/queue.h"
#include "queue/screens.h"

namespace qtest {

using namespace vorandel;

// What interr was given; thrown so that a test sees where the program would have ended.
struct Interr {
    std::string message;
    std::string stdoutline;
};

// 10:00:00 on a fixed day, in whatever the local time zone is.
inline std::time_t fixedtime() {
    std::tm tm{};
    tm.tm_year = 93;
    tm.tm_mon = 0;
    tm.tm_mday = 4;
    tm.tm_hour = 15;
    tm.tm_min = 7;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The real screens, recording as they draw: the screen as each pop-up box is closed and
// before each progress message, and every error box. interr throws Interr.
class RecordingScreens final : public queue::ConsoleScreens {
public:
    RecordingScreens(platform::Backend& b, const dxf::TranslatorOptions& o, const queue::QueueState& q,
                     const queue::ColourSet& set)
        : ConsoleScreens(b, o, q) {
        colours_ = set;
    }

    std::vector<std::string> popclose_screens;         // the screen as each pop-up box is closed
    std::vector<std::pair<int, int>> popclose_cursor;  // and the cursor, in screen coordinates
    std::vector<std::string> statmsg_screens;          // the screen before each progress message
    std::vector<std::string> statmsg_attrs;
    std::vector<std::string> poperrs;                  // every error box message, in order
    std::vector<std::string> poperr_files;             // the file each box named ("" for none)

    void popclose() override {
        popclose_screens.push_back(console_.dump_text());
        auto w = console_.window();
        popclose_cursor.emplace_back(w.left + console_.cursor_col() - 1, w.top + console_.cursor_row() - 1);
        ConsoleScreens::popclose();
    }
    std::function<void()> on_poperr;  // run as each error box goes up

    void poperr(std::string_view message, std::string_view file = {}) override {
        if (on_poperr) on_poperr();
        poperrs.emplace_back(message);
        poperr_files.emplace_back(file);
        ConsoleScreens::poperr(message, file);
    }
    void statmsg(std::string_view message) override {
        statmsg_screens.push_back(console_.dump_text());
        statmsg_attrs.push_back(console_.dump_attrs());
        ConsoleScreens::statmsg(message);
    }
    std::vector<std::string> errlines;  // the lines for standard error, in order
    void errline(std::string_view name, int err) override {
        errlines.push_back(std::string(name) + ": " + platform::reason(err));
    }
    [[noreturn]] void interr(std::string_view message, std::string_view stdoutline = {}) override {
        throw Interr{std::string(message), std::string(stdoutline)};
    }
};

// Everything a selection or a queue run works on, with a screen that is a pattern of
// characters and colours outside the selection panel, so that a rectangle put back in
// the wrong place shows.
struct Session {
    explicit Session(const queue::ColourSet& set = queue::kColourSet, int columns = 80, int rows = 25)
        : backend(columns, rows), screens(backend, opts, queue, set) {
        for (int row = 1; row <= 25; ++row) {
            console.select_window(1, row, 80, row);
            console.set_attribute(static_cast<std::uint8_t>((row % 7 + 1) << 4 | (row % 15 + 1)));
            std::string text;
            for (int col = 1; col <= (row == 25 ? 79 : 80); ++col) text += static_cast<char>('!' + (row * 7 + col) % 90);
            console.write(text);
        }
        console.set_background(set.workbg);
        console.set_foreground(set.textfg);
        screens.showstatus();
        screens.selwin();
        console.clear_window();
    }

    platform::HeadlessBackend backend;
    dxf::TranslatorOptions opts;
    queue::QueueState queue;
    RecordingScreens screens;
    platform::Console& console = screens.console();
    platform::FixedClock clock{fixedtime()};
    queue::Log log{screens};
    queue::ConsoleReporter reporter{screens, log};
    dxf::Engine engine{opts, reporter};
    // The work files in the current (scratch) folder, where the tests read them.
    platform::WorkFolder work{"."};
    queue::QueueContext ctx{opts, engine, queue, screens, clock, log, work, &reporter};

    // Row (1-based) of the screen as text, or the part from column l to column r.
    std::string row(int r, int l = 1, int rr = 80) const {
        std::string all = console.dump_text();
        std::size_t start = 0;
        for (int i = 1; i < r; ++i) start = all.find('\n', start) + 1;
        std::string line = all.substr(start, all.find('\n', start) - start);
        // The dump is UTF-8: cut by characters, not bytes.
        std::string out;
        int col = 0;
        for (std::size_t i = 0; i < line.size();) {
            std::size_t len = 1;
            unsigned char c = static_cast<unsigned char>(line[i]);
            if (c >= 0xF0) len = 4; else if (c >= 0xE0) len = 3; else if (c >= 0xC0) len = 2;
            ++col;
            if (col >= l && col <= rr) out += line.substr(i, len);
            i += len;
        }
        return out;
    }
    // The selection panel, rows 6 to 20 and columns 3 to 22, with trailing blanks cut.
    std::vector<std::string> panel() const {
        std::vector<std::string> rows;
        for (int r = 6; r <= 20; ++r) {
            std::string s = row(r, 3, 22);
            s.erase(s.find_last_not_of(' ') + 1);
            rows.push_back(s);
        }
        return rows;
    }
};

}  // namespace qtest
