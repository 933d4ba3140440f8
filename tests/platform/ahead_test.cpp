// A source read ahead on its own thread gives the bytes, the end and the failures of the
// source it wraps, in their order.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "platform/ahead.h"

using namespace vorandel::platform;

namespace {

// Hands out its text in pieces of varying size, then ends as told: 0, -1 or a throw.
class Scripted final : public ByteSource {
public:
    enum class End { zero, error, fail };
    Scripted(std::string text, End end) : text_(std::move(text)), end_(end) {}
    long read(char* buf, std::size_t n) override {
        if (at_ < text_.size()) {
            const std::size_t k = std::min({n, text_.size() - at_, 1 + rng_() % 5000});
            text_.copy(buf, k, at_);
            at_ += k;
            return static_cast<long>(k);
        }
        ++endreads;
        if (end_ == End::fail) throw std::runtime_error("disk gone");
        return end_ == End::error ? -1 : 0;
    }
    int endreads = 0;

private:
    std::string text_;
    std::size_t at_ = 0;
    End end_;
    std::mt19937 rng_{3};
};

struct Drained {
    std::string bytes;
    long end = 1;
    bool threw = false;
};

Drained drain(ByteSource& src, unsigned seed) {
    std::mt19937 rng(seed);
    Drained d;
    std::string buf(70000, '\0');
    try {
        for (long k; (k = src.read(buf.data(), 1 + rng() % buf.size())) > 0;) d.bytes.append(buf.data(), k);
        d.end = src.read(buf.data(), 10) < 0 ? -1 : 0;
    } catch (const std::runtime_error&) {
        d.threw = true;
    }
    return d;
}

// As a reader of blocks reads: readblock() into a block of the source's own size (now and
// then one of another size, which is copied into) with up to kBlockFront bytes carried
// over in front, which must still be there after the call, and read() in between.
Drained drainblocks(ByteSource& src, std::size_t block, unsigned seed) {
    std::mt19937 rng(seed);
    Drained d;
    std::size_t cap = kBlockFront + block;
    PageMemory mem = pagealloc(cap);
    try {
        for (;;) {
            long k;
            if (rng() % 4 == 0) {
                char buf[5000];
                k = src.read(buf, 1 + rng() % sizeof buf);
                if (k > 0) d.bytes.append(buf, static_cast<std::size_t>(k));
            } else {
                const std::size_t size = rng() % 8 == 0 ? kBlockFront + block / 2 + 1 : kBlockFront + block;
                if (size != cap) mem = pagealloc(cap = size);
                const std::size_t keep = rng() % (kBlockFront + 1);
                const std::string carried(keep, static_cast<char>('a' + rng() % 26));
                carried.copy(mem.get() + kBlockFront - keep, keep);
                k = src.readblock(mem, cap, keep);
                EXPECT_EQ(std::string(mem.get() + kBlockFront - keep, keep), carried);
                if (k > 0) d.bytes.append(mem.get() + kBlockFront, static_cast<std::size_t>(k));
            }
            if (k <= 0) {
                d.end = k;
                break;
            }
        }
    } catch (const std::runtime_error&) {
        d.threw = true;
    }
    return d;
}

}  // namespace

// Sizes below, at and far above the two blocks read without the thread, small blocks and
// a shallow queue among them, read as bytes and as whole blocks: every byte in order,
// then the source's own end.
TEST(ReadAhead, GivesTheSourceBytesThenItsEnd) {
    std::mt19937 rng(11);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{8192},
                             std::size_t{300000}, std::size_t{3000000}}) {
        std::string text(size, '\0');
        for (char& c : text) c = static_cast<char>(rng());
        for (auto end : {Scripted::End::zero, Scripted::End::error, Scripted::End::fail}) {
            for (std::size_t block : {std::size_t{4096}, std::size_t{1} << 18}) {
                SCOPED_TRACE(testing::Message() << size << " bytes, end " << static_cast<int>(end) << ", block " << block);
                for (bool blocks : {false, true}) {
                    SCOPED_TRACE(blocks ? "readblock" : "read");
                    Scripted src(text, end);
                    ReadAhead ahead(src, block, 2);
                    const auto seed = static_cast<unsigned>(size);
                    const Drained d = blocks ? drainblocks(ahead, block, seed) : drain(ahead, seed);
                    EXPECT_EQ(d.bytes, text);
                    EXPECT_EQ(d.threw, end == Scripted::End::fail);
                    if (end != Scripted::End::fail) {
                        EXPECT_EQ(d.end, end == Scripted::End::error ? -1 : 0);
                    }
                    EXPECT_EQ(src.endreads, 1);  // the end is asked for once, never past it
                }
            }
        }
    }
}

// Destroyed halfway through a long input: the thread stops without reading it all.
TEST(ReadAhead, StopsWhenDropped) {
    Scripted src(std::string(50u << 20, 'x'), Scripted::End::zero);
    {
        ReadAhead ahead(src, 4096, 4);
        char buf[100000];
        for (int i = 0; i < 20; ++i) ASSERT_GT(ahead.read(buf, sizeof buf), 0);
    }
    EXPECT_EQ(src.endreads, 0);
}
