// The raw input of a stage that works on a thread of its own. Internal to the engine.
//
// The input is read on the caller's thread, where it may throw and where signals are
// handled, into blocks that the stage's thread takes in order. Every member is guarded by
// the owner's mutex, which the calls below take or are given.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/dostext.h"

namespace vorandel::dxf {

class RawBlocks {
public:
    static constexpr std::size_t kDepth = 4;  // blocks read ahead at most

    bool ended() const { return end_; }  // the input has ended
    bool full() const { return blocks_.size() >= kDepth; }

    // The caller's thread, `m` not held: reads blocks of `block` bytes from `src` until
    // kDepth wait, the input has ended or `stop()` (asked under the lock) holds, and
    // calls `wake()` after each block read.
    template <class Stop, class Wake>
    void feed(std::mutex& m, platform::ByteSource& src, std::size_t block, Stop stop, Wake wake) {
        for (;;) {
            Block b;
            {
                std::lock_guard<std::mutex> lock(m);
                if (end_ || stop() || full()) return;
                if (!free_.empty()) {
                    b = std::move(free_.back());
                    free_.pop_back();
                }
            }
            if (b.bytes.size() < block) b.bytes.resize(block);
            const long k = src.read(b.bytes.data(), block);
            {
                std::lock_guard<std::mutex> lock(m);
                if (k > 0) {
                    b.size = static_cast<std::size_t>(k);
                    blocks_.push_back(std::move(b));
                } else {
                    end_ = true;
                    error_ = k < 0;
                }
            }
            wake();
        }
    }

    // The stage's thread, with `lock` on the owner's mutex: up to `n` bytes of the oldest
    // block, waiting on `cv` until there is one, the input has ended or `cancel` is set.
    // 0 at the end (or when cancelled), -1 after a read error. `room()` is called, the
    // lock released, when a block has been used up.
    template <class Room>
    long take(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const bool& cancel, char* buf,
              std::size_t n, Room room) {
        cv.wait(lock, [&] { return !blocks_.empty() || end_ || cancel; });
        if (cancel || blocks_.empty()) return error_ && !cancel ? -1 : 0;
        Block& b = blocks_.front();
        const std::size_t k = std::min(n, b.size - at_);
        std::memcpy(buf, b.bytes.data() + at_, k);
        at_ += k;
        if (at_ == b.size) {
            free_.push_back(std::move(b));
            blocks_.pop_front();
            at_ = 0;
            lock.unlock();
            room();
        }
        return static_cast<long>(k);
    }

private:
    struct Block {
        std::vector<char> bytes;
        std::size_t size = 0;
    };
    std::deque<Block> blocks_;  // read, not yet taken
    std::size_t at_ = 0;        // bytes of blocks_.front() taken
    bool end_ = false;
    bool error_ = false;        // the end was a read error
    std::vector<Block> free_;
};

}  // namespace vorandel::dxf
