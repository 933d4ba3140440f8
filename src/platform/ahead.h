// A source read ahead on a thread of its own.
//
// Copying a large file out of the kernel costs the thread that does it about as much as a
// fast pass over its text; with this the thread that translates only copies between
// blocks in memory. The bytes, their order and the end are those of the wrapped source;
// only the moment they are read moves.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dostext.h"

namespace vorandel::platform {

// Reads `inner` on its own thread, up to `depth` blocks of `block` bytes ahead of read().
// The first two blocks are read by read() itself: the thread starts with the third, so
// that a small input costs no thread, and never on a machine of two hardware threads or
// fewer. Only for a source that may be read on any thread (a file, not one that draws or
// asks for keys as it is read). Whatever the inner source returns or throws is
// returned or thrown by read() in its place: the bytes before it first.
class ReadAhead final : public ByteSource {
public:
    explicit ReadAhead(ByteSource& inner, std::size_t block = 1 << 17, std::size_t depth = 4);
    ~ReadAhead() override;  // stops the thread (a read it is in finishes first)
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    long read(char* buf, std::size_t n) override;
    // Gives a block read ahead whole, where the reader's block has the size of its own
    // (kBlockFront + `block`) and nothing of it has been read() yet.
    long readblock(PageMemory& mem, std::size_t cap, std::size_t keep) override;
    bool anythread() const override { return true; }  // its thread reads the source
    // Stops the thread: the inner source is then the caller's again (its error, its
    // position), and read() gives only what was read ahead already.
    void stop();

private:
    // Page-aligned: a read into memory that is not aligned to 64 bytes costs the kernel
    // several times as much on some processors (copied at 1.7 instead of 10 GB/s here).
    // The bytes lie kBlockFront into the memory, so that a block can be given whole to a
    // reader of blocks (readblock()).
    struct Block {
        PageMemory mem;
        std::size_t size = 0;
        char* bytes() const { return mem.get() + kBlockFront; }
    };
    void room(Block& b) const {
        if (!b.mem) b.mem = pagealloc(kBlockFront + block_);
    }
    void run();
    // Makes current_ hold bytes not yet taken: 1 when it does, otherwise what read()
    // returns at the end.
    long advance();

    ByteSource& inner_;
    std::size_t block_, depth_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Block> ready_;  // read, in order
    std::vector<Block> free_;
    Block current_;            // the block read() takes from, its own thread's
    std::size_t at_ = 0;
    int direct_ = 2;           // blocks still to be read by read() itself
    long end_ = 1;             // 1 until the inner source ends: then its 0 or -1
    std::exception_ptr error_;
    bool stop_ = false;
    bool reader_waits_ = false;  // the thread waits for room
    bool taker_waits_ = false;   // read() waits for a block
    std::thread thread_;
};

}  // namespace vorandel::platform
