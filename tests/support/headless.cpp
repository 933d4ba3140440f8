/*
 * Feeds a key loop from two queues and keeps what it draws for a test to look at. Keys typed ahead
 * go out first; poll_key() sees them alone, while read_key() falls back to the script, whose
 * entries are used up in the order they were pushed. show() keeps a pointer to the screen and no
 * copy, so flush() reads the content of that moment, and the Screen must live as long as it is
 * looked at.
 */
#include "support/headless.h"

#include "platform/cp437.h"
#include "platform/signals.h"

namespace vorandel::platform {

void HeadlessBackend::show(const Screen& s, int cursor_col, int cursor_row) {
    last_ = &s;
    cursor_col_ = cursor_col;
    cursor_row_ = cursor_row;
}

int HeadlessBackend::read_key() {
    ++key_waits_;
    if (!typed_.empty()) {
        const int key = typed_.front();
        typed_.pop_front();
        return key;
    }
    while (!script_.empty()) {
        // The entry leaves the queue before it is used, so an action may itself push more entries.
        Entry entry = std::move(script_.front());
        script_.pop_front();
        if (auto* key = std::get_if<int>(&entry)) return *key;
        if (auto* action = std::get_if<std::function<void()>>(&entry)) {
            (*action)();
            continue;
        }
        if (auto* sig = std::get_if<Signal>(&entry)) throw Interrupted{sig->signo};
        throw LeaveRequested{};
    }
    throw ScriptExhausted{};
}

int HeadlessBackend::poll_key() {
    if (typed_.empty()) return -1;
    const int key = typed_.front();
    typed_.pop_front();
    return key;
}

void HeadlessBackend::drop_keys() {
    dropped_ += static_cast<long>(typed_.size());
    typed_.clear();
}

void HeadlessBackend::flush() {
    // Before the first show() there is no screen to record.
    if (!record_ || !last_) return;
    std::string text;
    for (int row = 0; row < last_->rows(); ++row) {
        for (int col = 0; col < last_->columns(); ++col) append_utf8(text, cp437_to_unicode(last_->at(col, row).ch));
        text += '\n';
    }
    flushed_.push_back(std::move(text));
}

void HeadlessBackend::push_key(int key) { script_.emplace_back(key & 0xFF); }

void HeadlessBackend::push_scan(int scan) { script_.emplace_back(kExtendedKey + (scan & 0xFF)); }

void HeadlessBackend::push_text(std::string_view chars) {
    // As unsigned char, byte 0x84 becomes key 132 and not a negative number.
    for (unsigned char c : chars) script_.emplace_back(static_cast<int>(c));
}

void HeadlessBackend::push_action(std::function<void()> action) {
    script_.emplace_back(std::move(action));
}

void HeadlessBackend::push_signal(int signo) { script_.emplace_back(Signal{signo}); }

void HeadlessBackend::push_leave() { script_.emplace_back(Leave{}); }

}  // namespace vorandel::platform
