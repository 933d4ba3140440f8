#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dostext.h"

using namespace vorandel::platform;

namespace {

std::vector<std::string> readall(const std::string& bytes, std::size_t block) {
    MemorySource src(bytes);
    DosReader reader(src, block);
    std::vector<std::string> out;
    std::string_view line;
    while (reader.readline(line)) {
        // A view may keep the CR of a CR LF line end; it stands for the line with LF alone.
        std::string s(line);
        if (s.size() >= 2 && s[s.size() - 2] == '\r' && s.back() == '\n') s.erase(s.size() - 2, 1);
        EXPECT_EQ(s.find('\r'), std::string::npos) << "a CR left in " << s;
        out.push_back(s);
    }
    return out;
}

// A sink that accepts `room` bytes and then fails, like a full disk.
struct FullSink : ByteSink {
    std::size_t room;
    std::string bytes;
    explicit FullSink(std::size_t r) : room(r) {}
    bool write(const char* d, std::size_t n) override {
        if (n > room) return false;
        bytes.append(d, n);
        room -= n;
        return true;
    }
};

}  // namespace

TEST(DosReader, TextRules) {
    struct Case {
        const char* name;
        std::string in;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"lf", "  0\nSECTION\n", {"  0\n", "SECTION\n"}},
        {"crlf", "  0\r\nSECTION\r\n", {"  0\n", "SECTION\n"}},
        {"every cr dropped", "a\rb\r\r\nc\r", {"ab\n", "c"}},
        {"lone crs", "\r\r\r\n\rx\r\r\ry\n\r", {"\n", "xy\n"}},
        {"mixed", "  0\r\nA\nB\r\n\r\n", {"  0\n", "A\n", "B\n", "\n"}},
        {"last line without lf", "  0\nEOF", {"  0\n", "EOF"}},
        {"ctrl-z ends the text", "  0\nEOF\n\x1a  0\nMORE\n", {"  0\n", "EOF\n"}},
        {"ctrl-z inside a line", "ab\x1a" "cd\n", {"ab"}},
        {"empty", "", {}},
        {"only ctrl-z", "\x1a", {}},
        {"blank lines", "\n\n", {"\n", "\n"}},
        {"nul bytes are bytes", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
    };
    for (const auto& c : cases)
        for (std::size_t block : {16u, 17u, 31u, 1u << 20})
            EXPECT_EQ(readall(c.in, block), c.lines) << c.name << " block " << block;
}

TEST(DosReader, CrLfAcrossBlockBoundaries) {
    // Every split of a CR LF pair between two reads must give the same lines.
    std::string in;
    for (int i = 0; i < 300; ++i) in += (i % 7 ? "ab\r\n" : "x\r\r\n") + std::string(i % 5, 'q') + "\r\n";
    std::vector<std::string> expect;
    for (int i = 0; i < 300; ++i) {
        expect.push_back(i % 7 ? "ab\n" : "x\n");
        expect.push_back(std::string(i % 5, 'q') + "\n");
    }
    for (std::size_t block = 16; block < 40; ++block) EXPECT_EQ(readall(in, block), expect) << block;
}

TEST(DosReader, LinesOfAnyLengthAcrossBlocks) {
    std::string longline(300000, 'x');
    std::string in = "  1\n" + longline + "\r\n  0\nEOF\n";
    auto got = readall(in, 64);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], longline + "\n");
    EXPECT_EQ(got[2], "  0\n");
    EXPECT_EQ(got[3], "EOF\n");
}

TEST(DosReader, RefillHookRunsBeforeViewsMove) {
    std::string in;
    for (int i = 0; i < 200; ++i) in += "line" + std::to_string(i) + "\r\n";
    MemorySource src(in);
    DosReader reader(src, 32);
    struct Ctx {
        std::string_view last;
        std::string saved;
    } ctx;
    reader.set_refill_hook([](void* c) {
        auto* x = static_cast<Ctx*>(c);
        x->saved.assign(x->last);
        x->last = x->saved;
    }, &ctx);
    std::string_view line;
    int i = 0;
    while (reader.readline(line)) {
        if (i > 0) {
            EXPECT_EQ(ctx.last, "line" + std::to_string(i - 1) + "\r\n");
        }
        ctx.last = line;
        ++i;
    }
    EXPECT_EQ(i, 200);
}

TEST(DosWriter, LineEndsBecomeCrLf) {
    StringSink sink;
    {
        DosWriter w(sink, 16);
        w.put_line("  8\n");
        w.put_line("0\n");
        w.put_text("  1\nAC1006\n");
        w.put_line("  0");
        w.put_line("ENDSEC");
        w.put_text(std::string(40, 'y') + "\n");
        EXPECT_TRUE(w.flush());
    }
    EXPECT_EQ(sink.bytes, "  8\r\n0\r\n  1\r\nAC1006\r\n  0ENDSEC" + std::string(40, 'y') + "\r\n");
}

TEST(DosWriter, RunsOfCrLfLinesAreCopiedWhole) {
    // Lines that lie one after the other in memory and are in DOS form already are
    // gathered; the output must be the same as line by line.
    std::string src = "  0\r\nLINE\r\n  8\nLF\r\n 10\r\n1.0";
    StringSink sink;
    {
        DosWriter w(sink, 16);
        std::string_view all(src);
        w.put_line(all.substr(0, 5));    // "  0\r\n"
        w.put_line(all.substr(5, 6));    // "LINE\r\n"
        w.put_line(all.substr(11, 4));   // "  8\n" breaks the run
        w.put_line(all.substr(19, 5));   // " 10\r\n", not next to the run before
        w.put_line(all.substr(24, 3));   // "1.0"
        w.put_line(all.substr(15, 4));   // "LF\r\n" written after, out of memory order
        EXPECT_TRUE(w.flush());
    }
    EXPECT_EQ(sink.bytes, "  0\r\nLINE\r\n  8\r\n 10\r\n1.0LF\r\n");
}

TEST(DosWriter, FailureIsStickyAndReported) {
    FullSink sink(10);
    DosWriter w(sink, 8);
    for (int i = 0; i < 10; ++i) w.put_line("abcdef\n");
    EXPECT_FALSE(w.flush());
    EXPECT_TRUE(w.failed());
    EXPECT_LE(sink.bytes.size(), 10u);
}
