// A stand-in for the shell's screens over a headless console, drawn as the interactive
// mode draws them, so that the queue room can be tested without the shell: pop-up box,
// error box, status line, progress message and the four windows. interr throws.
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

class FakeScreens final : public queue::Screens {
public:
    FakeScreens(platform::Console& c, dxf::TranslatorOptions& o, queue::QueueState& q, const queue::ColourSet& set)
        : console_(c), opts_(o), queue_(q), colours_(set) {}

    const platform::HeadlessBackend* backend = nullptr;
    std::vector<std::string> popclose_screens;       // the screen as each pop-up box is closed
    std::vector<std::pair<int, int>> popclose_cursor;  // and the cursor, in screen coordinates
    std::vector<std::string> statmsg_screens;      // the screen before each progress message
    std::vector<std::string> statmsg_attrs;
    std::vector<std::string> poperrs;              // every error box message, in order
    std::vector<std::int64_t> poperr_at;           // the virtual time each box went up
    std::vector<std::string> poperr_screens;       // the screen while each box stood
    std::vector<std::string> poperr_attrs;

    platform::Console& console() override { return console_; }
    const queue::ColourSet& colours() const override { return colours_; }
    std::vector<platform::Cell>& savearea() override { return savearea_; }

    void popup(std::string_view message) override {
        if (!console_.save_rect(20, 10, 60, 15, savearea_)) interr("Popup failed to get gettext", "GETTEXT failed");
        savecursor();
        box(colours_.popbg, message);
    }
    void popclose() override {
        popclose_screens.push_back(console_.dump_text());
        auto w = console_.window();
        popclose_cursor.emplace_back(w.left + console_.cursor_col() - 1, w.top + console_.cursor_row() - 1);
        if (!console_.put_rect(20, 10, 60, 15, savearea_)) interr("Popup failed to restore puttext", "PUTTEXT failed");
        backtopanel();
    }
    std::function<void()> on_poperr;  // run as each error box goes up

    void poperr(std::string_view message) override {
        if (on_poperr) on_poperr();
        std::vector<platform::Cell> own;
        if (!console_.save_rect(20, 10, 60, 15, own)) interr("Poperr failed to get getext", "GETTEXT failed");
        savecursor();
        box(colours_.workbg, message);
        poperrs.emplace_back(message);
        poperr_screens.push_back(console_.dump_text());
        poperr_attrs.push_back(console_.dump_attrs());
        poperr_at.push_back(backend ? backend->now_ms() : 0);
        console_.delay(1500);
        if (!console_.put_rect(20, 10, 60, 15, own)) interr("Poperr failed to restore putext", "PUTTEXT failed");
        backtopanel();
    }
    void showstatus() override {
        static const char* const release[] = {"", " - AutoCAD 2.5", " - AutoCAD 2.6", " - AutoCAD 9.0", " - AutoCAD 10.0"};
        std::string text = opts_.logfile ? "Log file" : "No log file";
        text += opts_.turbo ? " - Turbo on" : " - Turbo off";
        text += opts_.delfile ? " - Delete on" : " - Delete off";
        text += opts_.batch ? " - Batch on" : " - Batch off";
        int target = opts_.target;
        text += release[target >= 1 && target <= 4 ? target : 4];
        savecursor();
        console_.set_background(colours_.screenbg);
        console_.select_window(3, 23, 79, 23);
        console_.write("\r\n" + std::string(78, ' ') + "\r\nQueue: " + std::to_string(queue_.queuecount) + " - " + text);
        backtopanel();
    }
    void statmsg(std::string_view message) override {
        statmsg_screens.push_back(console_.dump_text());
        statmsg_attrs.push_back(console_.dump_attrs());
        savecursor();
        const platform::Console::Window w = console_.window();
        console_.set_background(colours_.screenbg);
        console_.select_window(3, 23, 79, 23);
        console_.write(std::string(78, ' ') + "\r\n  " + std::string(message));
        console_.set_background(colours_.popbg);
        console_.select_window(w.left, w.top, w.right, w.bottom);
        console_.move_cursor(col_, row_);
    }
    void selwin() override { console_.select_window(3, 6, 22, 20); }
    void queuewin() override { console_.select_window(67, 20, 79, 20); }
    void transwin() override { console_.select_window(19, 9, 59, 20); }
    void biosscroll(int lines, int left, int top, int right, int bottom, int attr) override {
        console_.bios_scroll(lines, left, top, right, bottom, attr);
    }
    std::vector<std::string> errlines;  // the lines for standard error, in order
    void errline(std::string_view name, int err) override {
        errlines.push_back(std::string(name) + ": " + platform::reason(err));
    }
    [[noreturn]] void interr(std::string_view message, std::string_view stdoutline = {}) override {
        throw Interr{std::string(message), std::string(stdoutline)};
    }

private:
    void savecursor() {
        col_ = console_.cursor_col();
        row_ = console_.cursor_row();
    }
    void backtopanel() {
        console_.set_background(colours_.workbg);
        selwin();
        console_.move_cursor(col_, row_);
    }
    void box(int background, std::string_view message) {
        console_.set_background(platform::kBlack);
        console_.select_window(21, 11, 60, 15);
        console_.clear_window();
        console_.set_background(background);
        console_.select_window(20, 10, 59, 14);
        console_.clear_window();
        console_.write(" ╔════════════════════════════════════╗ ");
        console_.write(" ║                                    ║ ");
        console_.write(" ║ " + std::string(message) + " ║ ");
        console_.write(" ║                                    ║ ");
        console_.write(" ╚════════════════════════════════════╝");
    }

    platform::Console& console_;
    dxf::TranslatorOptions& opts_;
    queue::QueueState& queue_;
    queue::ColourSet colours_;
    std::vector<platform::Cell> savearea_;
    int col_ = 1, row_ = 1;
};

// Everything a selection or a queue run works on, with a screen that is a pattern of
// characters and colours outside the selection panel, so that a rectangle put back in
// the wrong place shows.
struct Session {
    explicit Session(const queue::ColourSet& set = queue::kColourSet, int columns = 80, int rows = 25)
        : backend(columns, rows), screens(console, opts, queue, set) {
        screens.backend = &backend;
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
    platform::Console console{backend};
    dxf::TranslatorOptions opts;
    queue::QueueState queue;
    platform::FixedClock clock{fixedtime()};
    FakeScreens screens;
    queue::Log log{screens};
    queue::ConsoleReporter reporter{screens, log};
    dxf::Engine engine{opts, reporter};
    // The work files in the current (scratch) folder, where the tests read them.
    platform::WorkFolder work{"."};
    queue::QueueContext ctx{opts, engine, queue, screens, clock, log, work};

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
