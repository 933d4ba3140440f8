// A backend without a terminal, for tests: a screen of any size, a scripted key queue
// and a virtual clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
    // The keys typed ahead (push_typed): poll_key() takes them, drop_keys() drops them,
    // read_key() takes them before the script.
    int poll_key() override;
    void drop_keys() override;
    void tick() override {
        ++ticks_;
        if (on_tick_) on_tick_();
    }
    void flush() override;

    // The script.
    void push_key(int key);                  // an ordinary key 0-255
    void push_scan(int scan);                // an extended key: read_key gives 0x100 + scan
    void push_text(std::string_view chars);  // each byte as an ordinary key
    void push_action(std::function<void()> action);  // run when read_key reaches it
    void push_signal(int signo);             // read_key throws Interrupted{signo}
    void push_leave();                       // read_key throws LeaveRequested
    std::size_t keys_left() const { return script_.size(); }
    // A key the user has typed ahead, while the program is busy (0-255, or kExtendedKey
    // + scan code).
    void push_typed(int key) { typed_.push_back(key); }
    std::size_t typed_left() const { return typed_.size(); }
    long dropped() const { return dropped_; }  // keys drop_keys() dropped

    // With recording on, the screen's text (as Console::dump_text() gives it) at each
    // flush(): each is a drawing sent to a terminal at once.
    void record_flushes(bool on) { record_ = on; }
    const std::vector<std::string>& flushed() const { return flushed_; }
    long ticks() const { return ticks_; }
    // Run at every tick(): what the user does while the program is busy.
    void on_tick(std::function<void()> action) { on_tick_ = std::move(action); }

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
    std::deque<int> typed_;
    long dropped_ = 0;
    bool record_ = false;
    std::vector<std::string> flushed_;
    long ticks_ = 0;
    std::function<void()> on_tick_;
};

}  // namespace vorandel::platform
