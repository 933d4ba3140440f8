#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dostext.h"
#include "platform/lines.h"
#include "platform/spill.h"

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

TEST(DosText, LfWithoutCr) {
    struct Case {
        std::string_view text;
        bool line_lf_without_cr;  // as a line: ends in an LF without its CR
        bool dos;                 // as text: every LF after a CR
    };
    const Case cases[] = {
        {"", false, true},       {"\n", true, false},      {"\r\n", false, true},
        {"0\n", true, false},    {"0\r\n", false, true},   {"ENDSEC", false, true},
        {"\r", false, true},     {"\n\r\n", false, false}, {"a\r\nb\n", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lf_without_cr(c.text.data(), c.text.size()), c.line_lf_without_cr) << testing::PrintToString(c.text);
        EXPECT_EQ(dos_line_ends(c.text), c.dos) << testing::PrintToString(c.text);
    }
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

// A writer that writes in place into lent room gives the text a buffered writer gives, for
// every kind of put, with pieces larger and smaller than the room, runs that cross the room's
// end, and a flush after which the room is lent elsewhere (as each chunk of a window has its
// own output).
TEST(DosWriter, InPlaceWritesWhatABufferedWriterWrites) {
    std::string src;
    for (int i = 0; i < 400; ++i) src += std::to_string(i * 7919 % 1000) + (i % 5 == 0 ? "\n" : "\r\n");
    const std::string big(70000, 'q');
    for (std::size_t reserve : {0, 1, 100, 5000, 1000000}) {
        StringSink want;
        RoomText first, second;
        first.reserve(reserve);
        second.reserve(reserve / 3);
        struct Lend final : RoomSink {
            bool write(const char* d, std::size_t n) override { return to->write(d, n); }
            char* room(std::size_t w, std::size_t& got) override { return to->room(w, got); }
            void used(std::size_t n) override { to->used(n); }
            RoomText* to;
        } lend;
        lend.to = &first;
        std::string got;
        {
            DosWriter a(want, 64);
            DosWriter b(lend);
            auto both = [&](auto put) {
                put(a);
                put(b);
            };
            std::string_view all(src);
            for (std::size_t at = 0, k = 0; at < all.size(); ++k) {
                const std::size_t lf = all.find('\n', at) + 1;
                const std::string_view line = all.substr(at, lf - at);
                switch (k % 6) {
                    case 0: case 1: case 2: both([&](DosWriter& w) { w.put_line(line); }); break;
                    case 3: both([&](DosWriter& w) { w.put_text(line); }); break;
                    case 4: both([&](DosWriter& w) { w.put_dos(std::string(line) + "x\r\n"); }); break;
                    default: both([&](DosWriter& w) { w.put_dos_through(k % 12 == 5 ? big : std::string(line)); }); break;
                }
                at = lf;
                if (k == 200) {  // the first output is done: the rest goes to the second
                    ASSERT_TRUE(b.flush());
                    got.append(first.view());
                    lend.to = &second;
                }
            }
            ASSERT_TRUE(a.flush());
            ASSERT_TRUE(b.flush());
        }
        got.append(second.view());
        EXPECT_TRUE(got == want.bytes) << "room reserved " << reserve;
    }
}

TEST(DosWriter, FailureIsStickyAndReported) {
    FullSink sink(10);
    DosWriter w(sink, 8);
    for (int i = 0; i < 10; ++i) w.put_line("abcdef\n");
    EXPECT_FALSE(w.flush());
    EXPECT_TRUE(w.failed());
    EXPECT_LE(sink.bytes.size(), 10u);
}

namespace {

// The lines of `bytes` by the DOS text rules, character by character: the reference
// the vectorised scans are held to.
std::vector<std::string> reference(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 26) break;
        if (bytes[i] != '\r') text += bytes[i];
    }
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t nl = text.find('\n', i);
        std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        out.push_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

// Reads with the given scan, taking two lines at a time where the reader offers them.
std::vector<std::string> readpairs(const std::string& bytes, std::size_t block, DosReader::Scan scan) {
    MemorySource src(bytes);
    DosReader reader(src, block, scan);
    std::vector<std::string> out;
    auto keep = [&](std::string_view line) {
        std::string s(line);
        if (s.size() >= 2 && s[s.size() - 2] == '\r' && s.back() == '\n') s.erase(s.size() - 2, 1);
        out.push_back(s);
    };
    std::string_view a, b;
    for (;;) {
        if (reader.readtwo(a, b)) {
            EXPECT_EQ(a.back(), '\n');
            EXPECT_EQ(a.data() + a.size(), b.data()) << "the two lines lie one after the other";
            keep(a);
            keep(b);
        } else if (reader.readline(a)) {
            keep(a);
        } else {
            return out;
        }
    }
}

// Inputs that go through every branch of the scans: CRs next to the 16- and 64-byte
// steps' edges, more LFs in a step than it writes without a loop, stray CRs in runs.
std::vector<std::pair<std::string, std::string>> scaninputs() {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"dense lfs", std::string(300, '\n')},
        {"dense crlfs", [] {
             std::string s;
             for (int i = 0; i < 100; ++i) s += "\r\n";
             return s;
         }()},
        {"short lines", [] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += (i % 3 ? "a\r\n" : "\n");
             return s;
         }()},
        {"stray crs", [] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += (i % 5 ? "ab\r\r\n" : "\rx\r") + std::string(i % 7, 'y') + "\n";
             return s;
         }()},
        {"cr only", std::string(500, '\r')},
        {"ctrl-z late", std::string(200, 'x') + "\r\n" + std::string(100, 'y') + "\x1a" + "zz\n"},
    };
    // A CR and its LF on either side of every offset of a 64-byte step.
    for (std::size_t at = 60; at < 70; ++at) {
        std::string s(at, 'x');
        s += "\r\n";
        s += std::string(130, 'q') + "\r\r\n" + std::string(at, 'z') + "\r";
        cases.push_back({"cr lf at " + std::to_string(at), s});
    }
    // Groups as the drawings have them, with every kind of line end mixed in.
    std::string groups;
    std::uint32_t x = 12345;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        const char* ends[] = {"\r\n", "\n", "\r\r\n", "\r\n", "\r\n", "\r\n"};
        groups += std::string(" ") + std::to_string(x % 100) + ends[(x >> 8) % 6];
        groups += std::string((x >> 12) % 20, 'v') + ends[(x >> 16) % 6];
    }
    cases.push_back({"groups", groups});
    return cases;
}

}  // namespace

TEST(DosReader, ScansGiveTheLinesOfTheTextRules) {
    std::vector<DosReader::Scan> scans = {DosReader::Scan::portable};
    if (DosReader::avx2_available()) scans.push_back(DosReader::Scan::avx2);
    for (const auto& [name, in] : scaninputs()) {
        const auto expect = reference(in);
        for (DosReader::Scan scan : scans)
            for (std::size_t block : {16u, 63u, 64u, 65u, 200u, 4096u, 1u << 20}) {
                EXPECT_EQ(readpairs(in, block, scan), expect)
                    << name << (scan == DosReader::Scan::avx2 ? " avx2" : " portable") << " block " << block;
            }
    }
}

TEST(DosReader, ScanIsChosenAtRunTime) {
    MemorySource src("");
    EXPECT_EQ(DosReader(src, 64, DosReader::Scan::portable).scan_used(), DosReader::Scan::portable);
    EXPECT_EQ(DosReader(src, 64, DosReader::Scan::best).scan_used(),
              DosReader::avx2_available() ? DosReader::Scan::avx2 : DosReader::Scan::portable);
}

TEST(DosReader, ReadTwoTakesNothingWhenOnlyOneLineIsIndexed) {
    // Block 8: the first block holds one whole line, the second line ends in the next.
    MemorySource src("  0\nSECTION\n");
    DosReader reader(src, 8);
    std::string_view a, b;
    EXPECT_FALSE(reader.readtwo(a, b));  // nothing read yet
    ASSERT_TRUE(reader.readline(a));
    EXPECT_EQ(a, "  0\n");
    EXPECT_FALSE(reader.readtwo(a, b));
    ASSERT_TRUE(reader.readline(a));
    EXPECT_EQ(a, "SECTION\n");
    EXPECT_FALSE(reader.readline(a));
}

// Taking lines from the index at once (indexed, line_begin, take_lines) gives what
// readline gives one by one: the same bytes, and the reader goes on after them, across
// blocks, stray CRs dropped, and a long line held outside the index.
TEST(DosReader, LinesTakenFromTheIndexAtOnce) {
    std::string in;
    for (int i = 0; i < 400; ++i) in += (i % 7 == 3 ? "a\rb" : "  " + std::to_string(i)) + (i % 2 ? "\r\n" : "\n");
    in += std::string(5000, 'y') + "\r\nlast";
    for (std::size_t block : {std::size_t{16}, std::size_t{100}, std::size_t{1000}}) {
        SCOPED_TRACE(block);
        const std::vector<std::string> want = readall(in, block);
        MemorySource src(in);
        DosReader reader(src, block, DosReader::Scan::best, 64);
        std::vector<std::string> got;
        auto add = [&](std::string_view line) {
            std::string s(line);
            if (s.size() >= 2 && s[s.size() - 2] == '\r' && s.back() == '\n') s.erase(s.size() - 2, 1);
            got.push_back(s);
        };
        for (std::size_t step = 0;; ++step) {
            const std::size_t k = std::min<std::size_t>(reader.indexed(), step % 5);
            if (k > 0) {
                for (std::size_t i = 0; i < k; ++i)
                    add(std::string_view(reader.line_begin(i),
                                         static_cast<std::size_t>(reader.line_begin(i + 1) - reader.line_begin(i))));
                reader.take_lines(k);
                continue;
            }
            std::string_view line;
            if (!reader.readline(line)) break;
            if (line.size() >= 64 && line.back() != '\n') {  // the head of a long line
                add(std::string(5000, 'y') + "\n");
                continue;
            }
            add(line);
        }
        EXPECT_EQ(got, want);
    }
}

TEST(DosReader, AnLfAndSlackBeforeEveryLine) {
    // A short-line parser loads the word that ends at a line's end: every line has
    // kSlack readable bytes before it (the sanitizer build checks the reads), the last
    // of them an LF.
    std::string in;
    for (int i = 0; i < 500; ++i) in += std::string(i % 9, 'c') + (i % 4 ? "\r\n" : "\n");
    for (std::size_t block : {16u, 100u, 4096u}) {
        MemorySource src(in);
        DosReader reader(src, block);
        std::string_view line;
        int lines = 0;
        while (reader.readline(line)) {
            unsigned sum = 0;
            for (std::size_t k = 1; k <= DosReader::kSlack; ++k) sum += static_cast<unsigned char>(line.data()[-static_cast<std::ptrdiff_t>(k)]);
            (void)sum;
            EXPECT_EQ(line.data()[-1], '\n') << "line " << lines << " block " << block;
            ++lines;
        }
        EXPECT_EQ(lines, 500);
    }
}

namespace {

// A source that hands out `in` in pieces as asked and records where it was asked to
// write them.
struct RecordingSource : ByteSource {
    std::string_view in;
    std::size_t pos = 0;
    std::vector<std::pair<const char*, std::size_t>> reads;
    explicit RecordingSource(std::string_view s) : in(s) {}
    long read(char* buf, std::size_t n) override {
        std::size_t k = std::min(n, in.size() - pos);
        std::memcpy(buf, in.data() + pos, k);
        pos += k;
        reads.emplace_back(buf, k);
        return static_cast<long>(k);
    }
};

bool pagealigned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 4096 == 0; }

}  // namespace

TEST(DosReader, ReadsLandOnPageBoundaries) {
    // The kernel copies to a destination a few bytes past a page boundary several times
    // slower: while the unfinished line fits the front, every read lands on a page.
    std::string in;
    for (int i = 0; i < 20000; ++i) in += "  " + std::to_string(i % 1000) + "\r\n" + std::string(i % 40, 'v') + "\r\n";
    RecordingSource src(in);
    DosReader reader(src, 4096);
    std::string_view line;
    while (reader.readline(line)) {
    }
    ASSERT_GT(src.reads.size(), 100u);
    for (const auto& [buf, n] : src.reads) EXPECT_TRUE(pagealigned(buf)) << static_cast<const void*>(buf);
}

TEST(DosReader, ALongLineIsNotMovedWithEveryBlock) {
    // A line far longer than a block stays where it is and the blocks are read after it:
    // the reads follow each other in memory but for the few times the memory doubles.
    const std::string longline(1 << 20, 'x');
    const std::string in = "  1\r\n" + longline + "\r\n  0\r\nEOF\r\n";
    RecordingSource src(in);
    DosReader reader(src, 256);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.readline(line)) lines.emplace_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], longline + "\r\n");
    std::size_t jumps = 0;
    for (std::size_t i = 1; i < src.reads.size(); ++i)
        if (src.reads[i].first != src.reads[i - 1].first + src.reads[i - 1].second) ++jumps;
    EXPECT_GT(src.reads.size(), 4000u);
    EXPECT_LT(jumps, 40u) << "of " << src.reads.size() << " reads";
}

TEST(DosWriter, RunsJoinAcrossPiecesAndBuffersArePageAligned) {
    // Pieces that continue each other in memory go out as one; the buffer is written
    // from a page boundary in whole buffers, so that the file's pages stay in step.
    struct Recording : ByteSink {
        std::string bytes;
        std::vector<std::pair<const char*, std::size_t>> writes;
        bool write(const char* d, std::size_t n) override {
            writes.emplace_back(d, n);
            bytes.append(d, n);
            return true;
        }
    } sink;
    std::string text;
    for (int i = 0; i < 3000; ++i) text += " 10\r\n" + std::to_string(i) + "\r\n";
    {
        DosWriter w(sink, 4096);
        std::size_t at = 0;
        int k = 0;
        while (at < text.size()) {  // pieces of 1 to 7 bytes, every tenth written elsewhere first
            std::size_t n = std::min<std::size_t>(1 + k % 7, text.size() - at);
            if (k % 10 == 9) {
                std::string copy = text.substr(at, n);
                w.put_run(copy.data(), n);
                w.settle();  // the copy goes away
            } else {
                w.put_run(text.data() + at, n);
            }
            at += n;
            ++k;
        }
        EXPECT_TRUE(w.flush());
    }
    EXPECT_EQ(sink.bytes, text);
    ASSERT_GT(sink.writes.size(), 2u);
    for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i) {
        EXPECT_TRUE(pagealigned(sink.writes[i].first));
        EXPECT_EQ(sink.writes[i].second, 4096u);
    }
}

namespace {

// What a reader with a bound of `longline` hands out, every long line read back whole
// and counted; each line goes through a writer too, which must write it whole.
struct LongRead {
    std::vector<std::string> lines;  // as readall gives them (LF ends)
    std::string written;             // by the writer, every line in DOS form
    int longs = 0;
};
LongRead readlong(const std::string& bytes, std::size_t block, std::size_t longline) {
    MemorySource src(bytes);
    DosReader reader(src, block, DosReader::Scan::best, longline);
    StringSink sink;
    LongRead r;
    {
        DosWriter w(sink, 64);
        reader.set_refill_hook([](void* c) { static_cast<DosWriter*>(c)->settle(); }, &w);
        std::string_view line;
        while (reader.readline(line)) {
            std::string s(line);
            if (auto whole = LongLine::of(line)) {
                ++r.longs;
                EXPECT_EQ(line.size(), std::max(longline, DosReader::kShortestLongLine));
                EXPECT_EQ(line.data()[-1], '\n');
                EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "a head has no line end";
                s.clear();
                whole->each([&s](std::string_view piece) {
                    s += piece;
                    return true;
                });
                EXPECT_EQ(s.size(), whole->size());
            }
            w.put_line(line);
            if (s.size() >= 2 && s[s.size() - 2] == '\r' && s.back() == '\n') s.erase(s.size() - 2, 1);
            r.lines.push_back(s);
        }
        EXPECT_TRUE(w.flush());
    }
    r.written = sink.bytes;
    return r;
}

std::string dosform(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l.ends_with('\n') ? l.substr(0, l.size() - 1) + "\r\n" : l;
    return s;
}

}  // namespace

// A line held past the bound goes to a temporary file as it is read and comes back
// whole, by the same text rules as a line in memory, however the blocks fall.
TEST(DosReader, LongLinesComeBackWhole) {
    std::string body;  // 3000 bytes, no line end
    for (int i = 0; i < 3000; ++i) body += static_cast<char>('a' + i % 26);
    std::string crs = body;  // lone CRs inside, some in pairs, one before the line's LF
    for (std::size_t i = 5; i < crs.size(); i += 97) crs.insert(i, i % 2 ? "\r" : "\r\r");
    const std::string digits = std::string(2000, ' ') + std::string(2000, '7') + "\r\n";
    const struct {
        const char* name;
        std::string in;
    } cases[] = {
        {"lf", "  1\n" + body + "\n  0\nEOF\n"},
        {"crlf", "  1\r\n" + body + "\r\n  0\r\nEOF\r\n"},
        {"lone crs", "  1\r\n" + crs + "\r\r\n  0\r\n" + crs + "\r"},
        {"last line without lf", "  1\n" + body},
        {"ctrl-z inside", "  1\n" + body + "\x1a" + "more\n"},
        {"two in a row", body + "\n" + body + "\r\n" + "x\n"},
        {"blanks and digits", digits + digits},
    };
    for (const auto& c : cases)
        for (std::size_t block : {16u, 17u, 100u, 1000u})
            for (std::size_t longline : {1u, 64u, 500u}) {
                const LongRead r = readlong(c.in, block, longline);
                const auto expect = reference(c.in);
                EXPECT_EQ(r.lines, expect) << c.name << " block " << block << " bound " << longline;
                EXPECT_EQ(r.written, dosform(expect)) << c.name << " block " << block << " bound " << longline;
                EXPECT_GT(r.longs, 0) << c.name << " block " << block << " bound " << longline;
            }
}

// A long line stays findable while anyone holds it, past the refills; the reader lets
// go of its own at its next refill.
TEST(DosReader, ALongLineLivesWhileItIsHeld) {
    std::string in = std::string(5000, 'x') + "\n" + std::string(5000, 'y') + "\n";
    for (int i = 0; i < 100; ++i) in += "z\n";  // more than a block after the second
    MemorySource src(in);
    DosReader reader(src, 64, DosReader::Scan::best, 100);
    std::string_view first, second, line;
    ASSERT_TRUE(reader.readline(first));
    std::shared_ptr<const LongLine> held = LongLine::of(first);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->size(), 5002u);  // its line end in DOS form
    ASSERT_TRUE(reader.readline(second));
    EXPECT_TRUE(LongLine::of(second));
    EXPECT_EQ(LongLine::find(first), held) << "held past the next long line";
    EXPECT_EQ(first, std::string(100, 'x'));
    int zs = 0;
    while (reader.readline(line)) zs += line == "z\n";
    EXPECT_EQ(zs, 100);
    EXPECT_FALSE(LongLine::find(second)) << "the reader's own, let go at a refill";
    EXPECT_TRUE(LongLine::find(first));
    held.reset();
    EXPECT_FALSE(LongLine::find(first)) << "let go by everyone";
}

// Against find() for every place of the word and every length of text around the steps of
// the vectorised pass, with near misses (first and last bytes right, a middle one wrong)
// everywhere else.
TEST(Contains, SaysWhatFindSays) {
    for (const std::string& word : std::vector<std::string>{"ENDSEC", "BLOCK", "AB", std::string(40, 'q') + "Z"}) {
        for (std::size_t n = 0; n <= 150; ++n) {
            std::string text(n, '.');
            for (std::size_t at = 0, m = 1; at + word.size() <= n; at += word.size() + 1, ++m) {
                std::string miss = word;
                if (word.size() > 2) miss[1 + m % (word.size() - 2)] = '#';  // each middle byte in turn
                text.replace(at, miss.size(), miss);
            }
            ASSERT_EQ(contains(text, word), text.find(word) != std::string::npos) << word << " misses, " << n;
            for (std::size_t at = 0; at + word.size() <= n; ++at) {
                std::string with = text;
                with.replace(at, word.size(), word);
                ASSERT_TRUE(contains(with, word)) << word << " at " << at << " of " << n;
            }
        }
    }
    EXPECT_TRUE(contains("abc", ""));
    EXPECT_FALSE(contains("", "E"));
    EXPECT_TRUE(contains("xEx", "E"));
}

// Against memchr from every place of texts whose LFs stand at the edges of the 64-byte
// steps, in runs, alone and nowhere, and with the bytes behind each answer moved down as
// the batch reader moves lines over a dropped comment.
TEST(LineEnds, SaysWhereEachLineEnds) {
    auto reference = [](const std::string& t, std::size_t from) {
        const void* lf = from < t.size() ? std::memchr(t.data() + from, '\n', t.size() - from) : nullptr;
        return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - t.data()) + 1 : t.size();
    };
    std::vector<std::string> texts;
    for (std::size_t n : {0, 1, 63, 64, 65, 127, 128, 129, 200})
        for (std::vector<std::size_t> lfs : std::vector<std::vector<std::size_t>>{
                 {}, {0}, {63}, {64}, {n ? n - 1 : 0}, {0, 1, 2, 3}, {62, 63, 64, 65}, {10, 140}}) {
            std::string t(n, 'x');
            for (std::size_t at : lfs)
                if (at < n) t[at] = '\n';
            texts.push_back(t);
        }
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += std::string(static_cast<std::size_t>(i % 17), 'a') + "\r\n";
    texts.push_back(lines);
    for (const std::string& t : texts) {
        for (std::size_t from = 0; from <= t.size() + 1; ++from) {
            LineEnds ends(t.data(), t.size());
            ASSERT_EQ(ends.next(from), reference(t, from)) << t.size() << " from " << from;
        }
        LineEnds ends(t.data(), t.size());  // line by line, as a reader goes
        for (std::size_t at = 0; at < t.size();) {
            const std::size_t next = ends.next(at);
            ASSERT_EQ(next, reference(t, at)) << t.size() << " at " << at;
            at = next;
        }
    }
    // Lines moved down behind the answers (every third dropped): the answers stay those of
    // the text as it was.
    std::string t = lines;
    LineEnds ends(t.data(), t.size());
    std::size_t in = 0, out = 0;
    for (int k = 0; in < t.size(); ++k) {
        const std::size_t stop = ends.next(in);
        ASSERT_EQ(stop, reference(lines, in)) << "at " << in;
        if (k % 3 != 1) {
            std::memmove(t.data() + out, t.data() + in, stop - in);
            out += stop - in;
        }
        in = stop;
    }
}
