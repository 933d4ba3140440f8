// The BLOCKS and ENTITIES filter on several threads: whatever the input, the output, the
// deleted-entity stream, the Result and what the reporter is told are the serial run's.
// The parallel run is forced with windows of a few hundred bytes, so that every entity
// kind lands on the edge of a chunk somewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dxf/parallel.h"
#include "dxf/translate.h"
#include "dxf/translate_helper.h"
#include "platform/dostext.h"
#include "support/testsupport.h"

using namespace vorandel;

namespace {

struct Run {
    std::string out, del;
    dxf::Result result;
    std::string line;  // the report line
    vtest::RecordingReporter rep;
    std::uint64_t parallel = 0;  // bytes the parallel run took
};

Run run(const std::string& input, int target, bool withdel, const dxf::ParallelOptions& p, std::size_t block,
        std::size_t longline) {
    Run r;
    dxf::TranslatorOptions opts;
    opts.logfile = 1;  // the end-of-input report's log line carries the line number
    opts.parallel = p;
    dxf::Engine engine(opts, r.rep);
    engine.set_longline(longline);
    platform::MemorySource src(input);
    platform::StringSink out, del;
    r.result = engine.translate(target, "TEST.DXF", src, out, withdel ? &del : nullptr, block);
    r.parallel = dxf::parallelbytes(engine.state());
    r.out = std::move(out.bytes);
    r.del = std::move(del.bytes);
    r.line = dxf::reportline("TEST.DXF", r.result.report, dxf::releasename(target));
    return r;
}

dxf::ParallelOptions forced(std::size_t window, unsigned threads = 3) {
    dxf::ParallelOptions p;
    p.use = dxf::ParallelOptions::Use::always;
    p.window = window;
    p.after = 1;
    p.threads = threads;
    return p;
}

// Every target, with and without the deleted-entity stream, serially and in parallel
// with each window size; returns the bytes the parallel runs took.
std::uint64_t expect_same(const std::string& input, const std::string& what, std::size_t block,
                          std::initializer_list<std::size_t> windows, unsigned threads = 3, std::size_t longline = 0) {
    dxf::ParallelOptions serial;
    serial.use = dxf::ParallelOptions::Use::never;
    std::uint64_t took = 0;
    for (int target = 1; target <= 5; ++target)
        for (bool withdel : {false, true}) {
            const Run s = run(input, target, withdel, serial, block, longline);
            for (std::size_t window : windows) {
                const Run p = run(input, target, withdel, forced(window, threads), block, longline);
                const std::string where = what + " target " + std::to_string(target) + " window " +
                                          std::to_string(window) + (withdel ? " with" : " without") +
                                          " deleted-entity stream";
                took += p.parallel;
                EXPECT_EQ(p.out, s.out) << where;
                EXPECT_EQ(p.del, s.del) << where;
                EXPECT_EQ(p.result.eofreports, s.result.eofreports) << where;
                EXPECT_EQ(p.result.lines, s.result.lines) << where;
                // Past a Ctrl-Z the parallel run may have read further ahead (not beyond a window).
                if (input.find('\x1a') == std::string::npos) {
                    EXPECT_EQ(p.result.bytes, s.result.bytes) << where;
                }
                EXPECT_EQ(p.result.damaged, s.result.damaged) << where;
                EXPECT_EQ(p.line, s.line) << where;
                EXPECT_EQ(p.rep.messages, s.rep.messages) << where;
                EXPECT_EQ(p.rep.log, s.rep.log) << where;
            }
        }
    return took;
}

// A drawing with every entity kind the filters treat apart, `copies` times over: 3D
// polylines (removed for 9.0 and older) of up to 40 vertices, 2D ones with spline-fit
// vertices, a polyface mesh, extended data, comments, a text whose value is the code-0
// line, a code line of letters (read as code 0) after such a value, unlisted types and
// viewports, in BLOCKS and ENTITIES.
std::string drawing(int copies) {
    using vtest::lines;
    std::string body;
    for (int i = 0; i < copies; ++i) {
        body += lines({"  0", "LINE", "  5", "1F", "  8", "0", " 10", "1.0", " 20", "2.0", " 30", "0.0", " 11", "3.0",
                       " 21", "4.0", " 31", "0.0", "1001", "APP", "1000", "note", "1040", "2.5", " 62", "1"});
        body += lines({"  0", "TEXT", "  8", "0", " 10", "0.0", " 20", "0.0", " 40", "1.0", "  1", "  0", " 73", "1"});
        body += lines({"  0", "POLYLINE", "  8", "0", " 66", "1", " 10", "0.0", " 20", "0.0", " 30", "0.0", " 70", "8"});
        for (int v = 0; v < 1 + (i * 7) % 40; ++v)
            body += lines({"  0", "VERTEX", "  8", "0", " 10", "1.0", " 20", "2.0", " 30", "3.0", " 70", "32"});
        body += lines({"  0", "SEQEND", "  8", "0"});
        body += lines({"  0", "POLYLINE", "  8", "0", " 66", "1", " 70", "1", "1001", "APP", "1070", "3"});
        for (int v = 0; v < 3; ++v)
            body += lines({"  0", "VERTEX", "  8", "0", " 10", "1.0", " 20", "2.0", " 42", "0.5", " 70", v == 1 ? "8" : "0"});
        body += lines({"  0", "SEQEND", "  8", "0"});
        if (i % 5 == 2) {
            body += lines({"  0", "POLYLINE", "  8", "0", " 66", "1", " 70", "64", " 71", "3", " 72", "1"});
            body += lines({"  0", "VERTEX", "  8", "0", " 10", "1.0", " 20", "2.0", " 30", "3.0", " 70", "192"});
            body += lines({"  0", "SEQEND"});
        }
        body += lines({"  0", "CIRCLE", "999", "a comment", "  8", "0", " 10", "1.0", " 20", "1.0", " 40", "2.0",
                       "210", "0.0", "220", "0.0", "230", "1.0"});
        body += lines({"  0", "VIEWPORT", "  8", "0", " 68", "1", " 69", "2"});
        body += lines({"  0", "3DFACE", "  8", "0", " 10", "0.0", " 20", "0.0", " 30", "0.0", " 70", "0"});
        body += lines({"  0", "DIMENSION", "  8", "0", "  2", "*D1", " 10", "0.0", " 20", "0.0", " 70", "0"});
        body += lines({"  0", "WHATSIT", "  8", "0", " 40", "7.0", "  1", "  0", "ABC", "LINE", "  8", "0"});
    }
    std::string block = lines({"  0", "BLOCK", "  8", "0", "  2", "B", " 70", "0", " 10", "0.0", " 20", "0.0"}) + body +
                        lines({"  0", "ENDBLK", "  8", "0"});
    return lines({"  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1009", "  0", "ENDSEC"}) +
           lines({"  0", "SECTION", "  2", "BLOCKS"}) + block + lines({"  0", "ENDSEC"}) +
           lines({"  0", "SECTION", "  2", "ENTITIES"}) + body + lines({"  0", "ENDSEC", "  0", "EOF"});
}

std::string replaceall(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

}  // namespace

TEST(ParallelEntities, EdgesGiveTheSerialOutput) {
    const std::string lf = drawing(12);
    const std::size_t mid = lf.size() * 3 / 5;
    // A 3D polyline whose SEQEND is gone: its removal reads on to the next SEQEND.
    const std::size_t seqend = lf.find("SEQEND", lf.find("ENTITIES"));
    std::string noseqend = lf;
    noseqend.replace(seqend, 6, "SEQUEL");
    // Lone CRs: before a CR LF and inside values.
    std::string lonecrs = replaceall(vtest::crlf(lf), "note\r\n", "no\rte\r\r\n");
    // Values past the reader's bound for a long line (set to 100 bytes below).
    std::string longvalues = replaceall(lf, "note\n", std::string(300, 'n') + "\n");
    const struct {
        const char* what;
        std::string input;
        std::size_t longline = 0;
    } cases[] = {
        {"LF", lf},
        {"CR LF", vtest::crlf(lf)},
        {"CR LF and LF taking turns", vtest::alternate(lf, 1)},
        {"lone CRs", lonecrs},
        {"a Ctrl-Z in the middle", lf.substr(0, mid) + "\x1a" + lf.substr(mid)},
        {"the input ending inside an entity", vtest::crlf(lf).substr(0, mid + 3)},
        {"the input ending after a code line", lf.substr(0, lf.find("  0\nCIRCLE", mid) + 4)},
        {"code lines of code 0 written 0", replaceall(lf, "\n  0\n", "\n0\n")},
        {"code lines without leading blanks", replaceall(replaceall(lf, "\n  ", "\n"), "\n ", "\n")},
        {"a polyline without SEQEND", noseqend},
        {"long lines", longvalues, 100},
    };
    std::uint64_t took = 0;
    for (const auto& c : cases) took += expect_same(c.input, c.what, 64, {97, 600, 5000}, 3, c.longline);
    EXPECT_GT(took, 0u) << "the parallel run never took a stretch";
    // One thread beside the caller's, and a window of several chunks per entity.
    expect_same(lf, "one thread", 64, {300}, 1);
}

// Entities longer than the room a window keeps in front of its bytes for the end of the
// window before it (64 KB): the window moves to where there is room, whether the last
// chunk's guess held or not.
TEST(ParallelEntities, EntitiesLongerThanTheRoomInFront) {
    using vtest::lines;
    std::string longline = lines({"  0", "LINE", "  8", "0", " 10", "1.0", " 20", "2.0", " 11", "3.0", " 21", "4.0",
                                  "1001", "APP"});
    for (int i = 0; i < 6000; ++i) longline += "1000\nextended data " + std::to_string(i) + "\n";
    std::string polyline = lines({"  0", "POLYLINE", "  8", "0", " 66", "1", " 70", "8"});
    for (int i = 0; i < 4000; ++i)
        polyline += "  0\nVERTEX\n  8\n0\n 10\n" + std::to_string(i) + ".5\n" + lines({" 20", "2.0", " 30", "0.0"});
    polyline += lines({"  0", "SEQEND", "  8", "0"});
    std::string lf = drawing(20);
    const std::size_t at = lf.find("  0\nCIRCLE", lf.find("ENTITIES"));
    lf.insert(at, longline + polyline + longline);
    ASSERT_GT(longline.size(), std::size_t{100} << 10);
    EXPECT_GT(expect_same(lf, "long entities", 64, {150000, 250000}), 0u);
}

// A source that throws (as the console's does on an interrupt) while the threads work:
// the exception comes out of translate(), and nothing touches the streams after it.
TEST(ParallelEntities, ASourceThatThrowsStopsTheThreads) {
    struct Interrupted {};
    struct Throwing final : platform::ByteSource {
        std::string bytes;
        std::size_t at = 0, limit = 0;
        long read(char* buf, std::size_t n) override {
            if (at >= limit) throw Interrupted{};
            const std::size_t k = std::min({n, bytes.size() - at, limit - at});
            std::memcpy(buf, bytes.data() + at, k);
            at += k;
            return static_cast<long>(k);
        }
    };
    for (std::size_t share : {3u, 5u, 8u}) {
        Throwing src;
        src.bytes = vtest::crlf(drawing(40));
        src.limit = src.bytes.size() * share / 10;
        dxf::TranslatorOptions opts;
        opts.parallel = forced(2000);
        dxf::QuietReporter quiet;
        auto out = std::make_unique<platform::StringSink>();
        auto del = std::make_unique<platform::StringSink>();
        {
            dxf::Engine engine(opts, quiet);
            EXPECT_THROW(engine.translate(4, "TEST.DXF", src, *out, del.get(), 256), Interrupted);
            out.reset();  // gone before the engine: no thread of it may write there now
            del.reset();
        }
    }
}

// Every golden input and every real drawing, with windows small enough for each to be cut.
TEST(ParallelEntities, FixturesGiveTheSerialOutput) {
    namespace fs = std::filesystem;
    std::uint64_t took = 0;
    for (const auto& e : fs::recursive_directory_iterator(VORANDEL_FIXTURES)) {
        const fs::path& p = e.path();
        if (!e.is_regular_file() || !p.stem().extension().empty() || (p.extension() != ".dxf" && p.extension() != ".dwg"))
            continue;  // inputs only (an expected output is <case>.t<target>.dxf)
        took += expect_same(vtest::readfile(p.string()), p.string(), 64, {150, 2000});
    }
    EXPECT_GT(took, 0u);
}

// A folder's drawings, in shards that each stay within a test's time under the sanitizers.
struct Shard {
    const char* folder;
    int index, count;
};

class ParallelSamples : public testing::TestWithParam<Shard> {};

TEST_P(ParallelSamples, GiveTheSerialOutput) {
    if (vtest::samples_dir().empty()) GTEST_SKIP() << "VORANDEL_SAMPLES is not set: no folder of real drawings";
    const Shard& shard = GetParam();
    const std::vector<std::string> files = vtest::sample_files(shard.folder);
    std::uint64_t took = 0;
    for (std::size_t i = static_cast<std::size_t>(shard.index); i < files.size(); i += static_cast<std::size_t>(shard.count))
        took += expect_same(vtest::readfile(files[i]), files[i], 512, {4096});
    EXPECT_GT(took, 0u);
}

INSTANTIATE_TEST_SUITE_P(Folders, ParallelSamples,
                         testing::Values(Shard{"", 0, 2}, Shard{"", 1, 2}, Shard{"newer", 0, 4}, Shard{"newer", 1, 4},
                                         Shard{"newer", 2, 4}, Shard{"newer", 3, 4}, Shard{"binary", 0, 1}),
                         [](const testing::TestParamInfo<Shard>& i) {
                             return std::string(*i.param.folder ? i.param.folder : "top") + "_" +
                                    std::to_string(i.param.index);
                         });
