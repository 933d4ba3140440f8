// Held text beyond its memory bound goes to an unnamed file and comes back in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "platform/dostext.h"
#include "platform/spill.h"

using namespace vorandel::platform;

namespace {

std::string written(const SpillText& t) {
    StringSink sink;
    {
        DosWriter w(sink, 64);
        t.putto(w);
        w.flush();
    }
    return sink.bytes;
}

}  // namespace

// Pieces of every size around the bound, several rounds over one object (clear keeps the
// file for the next text): what comes out is what went in, with a file and without one.
TEST(Spill, TextComesBackInOrder) {
    for (bool nofile : {false, true}) {
        const char* saved = std::getenv("TMPDIR");
        const std::string savedvalue = saved ? saved : "";
        if (nofile) setenv("TMPDIR", "/nonexistent/folder", 1);
        std::mt19937 rng(7);
        SpillText t(100);
        for (int round = 0; round < 3; ++round) {
            std::string want;
            for (int i = 0; i < 200; ++i) {
                const std::size_t n = rng() % (i % 10 == 0 ? 300 : 40);
                std::string piece(n, static_cast<char>('a' + (i + round) % 26));
                t.append(piece);
                want += piece;
            }
            EXPECT_EQ(t.size(), want.size());
            EXPECT_EQ(t.spilled(), !nofile);
            if (!nofile) {
                EXPECT_LE(t.capacity(), 2 * 300u);  // the memory part stays small
            }
            EXPECT_EQ(written(t), want) << round << " " << nofile;
            t.clear();
            EXPECT_TRUE(t.empty());
            EXPECT_EQ(written(t), "");
        }
        if (nofile) {
            if (saved)
                setenv("TMPDIR", savedvalue.c_str(), 1);
            else
                unsetenv("TMPDIR");
        }
    }
}
