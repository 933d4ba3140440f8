// A backend without a terminal, for tests: a screen of any size, a scripted key queue
// and a virtual clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <variant>

#include "platform/console.h"

namespace vorandel::platform {

// Thrown by HeadlessBackend::read_key() when the script has no key left, so that a test
// can run a key loop that never ends by itself. Deliberately not a std::exception, so
// that no catch-all for the program's own errors takes it for one of them.
struct ScriptExhausted {};

class HeadlessBackend final : public Backend {
public:
    // The screen size the program sees; smaller than 80x25 makes the program's saves of
    // screen rectangles fail.
    explicit HeadlessBackend(int columns = 80, int rows = 25) : columns_(columns), rows_(rows) {}

    int columns() const override { return columns_; }
    int rows() const override { return rows_; }
    void show(const Screen& s, int cursor_col, int cursor_row) override;
    // The next entry of the script: a key is returned, an action is run and the script
    // goes on, a signal throws Interrupted, a leave throws LeaveRequested; nothing left
    // throws ScriptExhausted.
    int read_key() override;
    void delay(int ms) override { now_ms_ += ms; }
    bool colour() const override { return colour_; }

    // The script.
    void push_key(int key);                  // an ordinary key 0-255
    void push_scan(int scan);                // an extended key: read_key gives 0x100 + scan
    void push_text(std::string_view chars);  // each byte as an ordinary key
    void push_action(std::function<void()> action);  // run when read_key reaches it
    void push_signal(int signo);             // read_key throws Interrupted{signo}
    void push_leave();                       // read_key throws LeaveRequested
    std::size_t keys_left() const { return script_.size(); }

    void set_colour(bool colour) { colour_ = colour; }
    std::int64_t now_ms() const { return now_ms_; }

    // What the console showed last (nullptr before the first show), with its cursor in
    // 0-based screen coordinates.
    const Screen* last_screen() const { return last_; }
    int cursor_col() const { return cursor_col_; }
    int cursor_row() const { return cursor_row_; }
    // How often read_key() was called (the program waited for a key).
    long key_waits() const { return key_waits_; }

private:
    struct Signal { int signo; };
    struct Leave {};
    using Entry = std::variant<int, std::function<void()>, Signal, Leave>;

    int columns_;
    int rows_;
    bool colour_ = true;
    std::int64_t now_ms_ = 0;
    std::deque<Entry> script_;
    const Screen* last_ = nullptr;
    int cursor_col_ = 0;
    int cursor_row_ = 0;
    long key_waits_ = 0;
};

}  // namespace vorandel::platform
