/*
 * Blocks of bytes travel from the wrapped source through ready_ into current_, from which read()
 * and readblock() hand them out; emptied blocks return through free_ for reuse. advance() refills
 * current_, first by reading directly on the caller's thread and later by starting run() and
 * waiting for its blocks. The mutex guards the two queues and the flags both threads use, while
 * current_, at_ and direct_ belong to the caller's side. A caller who wants the wrapped source
 * back has to call stop() first.
 */
#include "platform/ahead.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/threads.h"

namespace vorandel::platform {

// ---- Read ahead ---------------------------------------------------------------------------

ReadAhead::ReadAhead(ByteSource& inner, std::size_t block, std::size_t depth)
    : inner_(inner), block_(std::max<std::size_t>(block, 1)), depth_(std::max<std::size_t>(depth, 1)) {
    // Each direct read counts direct_ down, so the largest int keeps advance() from reaching the
    // thread start. hardware_concurrency() may return 0 when the number is unknown, which lands
    // here too.
    if (std::thread::hardware_concurrency() <= 2) direct_ = std::numeric_limits<int>::max();
}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::stop() {
    // With no thread running, direct_ = 0 keeps advance() off the inner source and stop_ keeps it
    // from starting a thread, so read() gives the rest of current_ and then 0.
    if (!thread_.joinable()) {
        direct_ = 0;
        stop_ = true;
        return;
    }
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    // Wakes run() if it sleeps for want of room. A block whose read is still under way is queued
    // before run() sees stop_, so its bytes are not lost.
    cv_.notify_all();
    thread_.join();
}

void ReadAhead::run() {
    for (;;) {
        Block b;
        {
            std::unique_lock lock(m_);
            if (ready_.size() >= depth_) {
                // Full: woken when half is taken, then filled up again in one go (each
                // waking costs both threads more than a block's copy).
                reader_waits_ = true;
                // With a depth of 4 the thread sleeps at 4 ready blocks and goes on at 2.
                cv_.wait(lock, [&] { return stop_ || ready_.size() <= depth_ / 2; });
                reader_waits_ = false;
            }
            if (stop_) return;
            if (!free_.empty()) {
                b = std::move(free_.back());
                free_.pop_back();
            }
        }
        room(b);
        long k;
        try {
            // Read without the lock, so that the taker can go on emptying ready_ during a slow
            // read.
            k = inner_.read(b.bytes(), block_);
        } catch (...) {
            std::lock_guard lock(m_);
            // Kept for advance(), which rethrows it on the caller's thread once ready_ is empty.
            error_ = std::current_exception();
            cv_.notify_all();
            return;
        }
        std::lock_guard lock(m_);
        if (k > 0) {
            b.size = static_cast<std::size_t>(k);
            ready_.push_back(std::move(b));
            if (taker_waits_) cv_.notify_all();
        } else {
            end_ = k < 0 ? -1 : 0;
            cv_.notify_all();
            return;
        }
    }
}

long ReadAhead::read(char* buf, std::size_t n) {
    if (n == 0) return 0;
    if (at_ >= current_.size) {
        const long r = advance();
        if (r != 1) return r;
    }
    const std::size_t k = std::min(n, current_.size - at_);
    std::memcpy(buf, current_.bytes() + at_, k);
    at_ += k;
    return static_cast<long>(k);
}

long ReadAhead::readblock(PageMemory& mem, std::size_t cap, std::size_t keep) {
    // The swap below trades whole buffers, so both must have the size room() allocates, and the
    // kept bytes must fit into the gap in front of the data.
    if (!mem || cap != kBlockFront + block_ || keep > kBlockFront) return ByteSource::readblock(mem, cap, keep);
    if (at_ >= current_.size) {
        const long r = advance();
        if (r != 1) return r;
    }
    if (at_ != 0) return read(mem.get() + kBlockFront, cap - kBlockFront);  // the rest of a block begun
    // The caller's last keep bytes move to just before the new data, so that they still run on
    // into it after the swap. current_ then owns the caller's old buffer, marked as used up, and
    // the next advance() can recycle it.
    std::memcpy(current_.bytes() - keep, mem.get() + kBlockFront - keep, keep);
    std::swap(mem, current_.mem);
    at_ = current_.size;
    return static_cast<long>(current_.size);
}

long ReadAhead::advance() {
    for (;;) {
        if (at_ < current_.size) return 1;
        if (!thread_.joinable() && end_ == 1 && direct_ > 0) {
            // A small input is read here, with no thread.
            --direct_;
            room(current_);
            const long k = inner_.read(current_.bytes(), block_);
            at_ = 0;
            current_.size = k > 0 ? static_cast<std::size_t>(k) : 0;
            if (k <= 0) return end_ = k < 0 ? -1 : 0;
            continue;
        }
        std::unique_lock lock(m_);
        if (!thread_.joinable() && end_ == 1 && !error_ && !stop_) {
            try {
                const SignalsHeld quiet;
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // No thread to be had (a small address space): read here from now on.
                direct_ = std::numeric_limits<int>::max();
                continue;
            }
        }
        // The used block goes back with size 0, since only its memory is wanted again.
        if (current_.size) {
            current_.size = 0;
            free_.push_back(std::move(current_));
            current_ = {};
            if (reader_waits_ && ready_.size() <= depth_ / 2) cv_.notify_all();  // room for more
        }
        taker_waits_ = true;
        // Ready blocks are looked at before the error and the end, so all bytes read earlier come
        // out first.
        cv_.wait(lock, [&] { return !ready_.empty() || end_ != 1 || error_ || stop_; });
        taker_waits_ = false;
        if (!ready_.empty()) {
            current_ = std::move(ready_.front());
            ready_.pop_front();
            at_ = 0;
            continue;
        }
        if (error_) {
            // The exception is thrown once; later calls find end_ at -1 and return that.
            std::exception_ptr e = std::exchange(error_, nullptr);
            end_ = -1;
            std::rethrow_exception(e);
        }
        return end_ == 1 ? 0 : end_;  // 1: stopped before the end
    }
}

}  // namespace vorandel::platform
