// The newer-drawing stage converting its entities on worker threads gives, every time, the
// bytes it gives converting them on its own thread: output, deleted-entity stream, report
// line, messages and line count, for every target, with and without a deleted-entity file.
// The workers are forced on (one or three of them, one entity a batch, so that batches
// cross often and the stage converts again what names a new name; and batches of the
// default size, which hold many entities) and off.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dxf/newer.h"
#include "dxf/translate.h"
#include "platform/dostext.h"
#include "support/testsupport.h"
#include "translate_helper.h"

namespace {

using namespace vorandel;
namespace fs = std::filesystem;

struct Run {
    std::string out, del, line;
    std::vector<std::string> messages;
    int eofs = 0;
    std::int64_t lines = 0;
};

Run translate(const std::string& input, int target, bool del, int workers, std::size_t block,
              std::size_t batchbytes = 1) {
    dxf::setentitypool(workers, workers ? batchbytes : 0);
    auto r = vtest::translate(input, target, del, block);
    dxf::setentitypool(-1);
    return {std::move(r.out), std::move(r.del),
            dxf::reportline("TEST.DXF", r.result.report, dxf::releasename(target)), std::move(r.rep.messages),
            r.rep.eofs, r.linecount};
}

// Every target, with and without the deleted-entity file, pooled and not: the same.
void same(const std::string& input, const std::string& what, std::size_t block = 0) {
    for (int target = 1; target <= 5; ++target)
        for (bool del : {false, true}) {
            const Run off = translate(input, target, del, 0, block);
            // One entity a batch, with one worker and three; batches of many, as by default.
            for (const auto& [workers, batch] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{3, 0}}) {
                const Run on = translate(input, target, del, workers, block, static_cast<std::size_t>(batch));
                const std::string where = what + " t" + std::to_string(target) + (del ? " with" : " without") +
                                          " deleted, " + std::to_string(workers) + " workers, batch " +
                                          std::to_string(batch);
                EXPECT_TRUE(on.out == off.out) << where;
                EXPECT_TRUE(on.del == off.del) << where;
                EXPECT_EQ(on.line, off.line) << where;
                EXPECT_EQ(on.messages, off.messages) << where;
                EXPECT_EQ(on.eofs, off.eofs) << where;
                EXPECT_EQ(on.lines, off.lines) << where;
            }
        }
}

std::string dxftext(const std::vector<std::pair<int, std::string>>& groups) {
    std::string s;
    for (const auto& [code, value] : groups) {
        char c[16];
        std::snprintf(c, sizeof c, "%3d\r\n", code);
        s += c + value + "\r\n";
    }
    return s;
}

// Entities naming layers and styles that no table has, spellings that map to one form (the
// first to claim it keeps it), in a block and in ENTITIES, between entities of every kind
// the workers convert.
std::string newnames() {
    std::vector<std::pair<int, std::string>> g{
        {0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1032"}, {0, "ENDSEC"},
        {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {70, "1"},
        {0, "LAYER"}, {2, "Walls"}, {70, "0"}, {62, "1"}, {6, "CONTINUOUS"}, {0, "ENDTAB"},
        {0, "TABLE"}, {2, "STYLE"}, {70, "1"}, {0, "STYLE"}, {2, "Standard"}, {70, "0"}, {40, "0"}, {41, "0.8"},
        {0, "ENDTAB"}, {0, "ENDSEC"},
        {0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "in block"}, {2, "Part one"}, {70, "0"},
        {10, "0"}, {20, "0"}, {30, "0"}, {0, "LINE"}, {8, "in block"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"},
        {0, "TEXT"}, {8, "IN_BLOCK"}, {7, "block style"}, {10, "0"}, {20, "0"}, {40, "1"}, {1, "x"},
        {0, "ENDBLK"}, {8, "in block"}, {0, "ENDSEC"},
        {0, "SECTION"}, {2, "ENTITIES"}};
    const char* layers[] = {"walls", "New layer", "NEW_LAYER", "new layer", "Ebene ä", "EBENE _", "0", "IN_BLOCK"};
    const char* styles[] = {"my style", "MY_STYLE", "Standard", "my-style", "My Style"};
    for (int i = 0; i < 120; ++i) {
        const std::string layer = i % 9 == 8 ? "L" + std::to_string(i / 9) + " x" : layers[i % 8];
        const std::string style = styles[i % 5];
        const std::string n = std::to_string(i);
        switch (i % 6) {
            case 0:
                g.insert(g.end(), {{0, "LWPOLYLINE"}, {8, layer}, {90, "3"}, {70, "1"}, {10, n}, {20, "0"},
                                   {42, "0.5"}, {10, "5"}, {20, n}, {10, "0"}, {20, "7"}});
                break;
            case 1:
                g.insert(g.end(), {{0, "TEXT"}, {8, layer}, {7, style}, {10, n}, {20, "1"}, {40, "2.5"}, {1, "t" + n}});
                break;
            case 2:
                g.insert(g.end(), {{0, "MTEXT"}, {8, layer}, {7, style}, {10, n}, {20, "2"}, {40, "1"}, {41, "20"},
                                   {71, "5"}, {1, "two\\Plines and some words to wrap " + n}});
                break;
            case 3:
                g.insert(g.end(), {{0, "ELLIPSE"}, {8, layer}, {10, n}, {20, "3"}, {30, "0"}, {11, "4"}, {21, "1"},
                                   {31, "0"}, {40, "0.4"}, {41, "0"}, {42, "6.283185307179586"}});
                break;
            case 4:
                g.insert(g.end(), {{0, "INSERT"}, {8, layer}, {2, i % 12 == 4 ? "Part one" : "PART_ONE"}, {10, n},
                                   {20, "4"}, {1001, "MY APP"}, {1000, "x"}});
                break;
            default:
                g.insert(g.end(), {{0, "3DSOLID"}, {8, layer}, {1, "body"}});
                break;
        }
    }
    g.insert(g.end(), {{0, "ENDSEC"}, {0, "EOF"}});
    return dxftext(g);
}

TEST(NewerPool, NewNamesAndEarlyEnds) {
    const std::string input = newnames();
    same(input, "new names", 64);
    same(input, "new names", 0);
    // The input ends inside an entity, at a line end and halfway through a line.
    const std::size_t mid = input.find("ELLIPSE", input.size() / 2);
    ASSERT_NE(mid, std::string::npos);
    const std::size_t lineend = input.find('\n', mid + 40) + 1;
    same(input.substr(0, lineend), "ends in an entity");
    same(input.substr(0, lineend - 3), "ends in a line");
}

// Batches whose lines the batch reader takes as they lie and their worker reads into
// entities: comments inside entities and between them, code-0 lines spelt otherwise ("0",
// " 0 "), values that hold ENDSEC or BLOCK (which make the reader read those lines one by
// one), polylines whose vertices cross batches, a long one, entities naming new names,
// and the BLOCKS section with a paper-space layout's block, in batches of several sizes and reader blocks that cut them anywhere.
TEST(NewerPool, LinesTakenAsTheyLie) {
    std::string s = dxftext({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1032"}, {0, "ENDSEC"},
                             {0, "SECTION"}, {2, "BLOCKS"}});
    auto entities = [&](int n, bool inblock) {
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i);
            const std::string layer = i % 37 == 5 ? "New " + k : "0";
            if (i == n / 2 && !inblock) {  // longer than a batch and than a reader's block
                s += dxftext({{0, "LWPOLYLINE"}, {8, "0"}, {90, "20000"}});
                for (int v = 0; v < 20000; ++v) s += dxftext({{10, std::to_string(v)}, {20, k}});
            }
            switch (i % 7) {
                case 0:
                    s += dxftext({{0, "LINE"}, {8, layer}, {10, k}, {20, "0"}});
                    s += "999\r\na comment\r\n" + dxftext({{11, "1"}, {21, k}});
                    break;
                case 1:
                    s += "0\r\nLWPOLYLINE\r\n" + dxftext({{8, layer}, {90, "2"}, {10, k}, {20, "1"}, {42, "1"},
                                                            {10, "2"}, {20, k}});
                    break;
                case 2:
                    s += " 0 \r\nTEXT\r\n" + dxftext({{8, "0"}, {10, k}, {20, "2"}, {40, "1"},
                                                       {1, i % 97 == 2 ? "ENDSEC " + k : i % 89 == 2 ? "a BLOCK " + k : "text " + k}});
                    break;
                case 3:
                    s += dxftext({{0, "POLYLINE"}, {8, layer}, {66, "1"}, {70, "0"}});
                    for (int v = 0; v < 40; ++v)
                        s += dxftext({{0, "VERTEX"}, {8, "0"}, {10, std::to_string(v)}, {20, k}});
                    s += "999\r\nbetween\r\n" + dxftext({{0, "SEQEND"}, {8, "0"}});
                    break;
                case 4:
                    s += dxftext({{0, "CIRCLE"}, {8, "0"}, {10, k}, {20, "3"}, {40, "0.5"}, {1001, "APP"}, {1000, "x"}});
                    break;
                case 5:
                    s += dxftext({{0, "3DSOLID"}, {8, "0"}, {1, "body " + k}});
                    break;
                default:
                    s += dxftext({{0, "INSERT"}, {8, "0"}, {2, inblock ? "Inner" : "Outer block"}, {10, k}, {20, "4"}});
                    break;
            }
        }
    };
    s += dxftext({{0, "BLOCK"}, {8, "0"}, {2, "Inner"}, {70, "0"}, {10, "0"}, {20, "0"}});
    entities(150, false);
    s += dxftext({{0, "ENDBLK"}, {8, "0"}, {0, "BLOCK"}, {8, "0"}, {2, "Outer block"}, {70, "0"}, {10, "0"}, {20, "0"}});
    entities(150, true);
    s += dxftext({{0, "ENDBLK"}, {8, "0"}, {0, "BLOCK"}, {8, "0"}, {2, "*Paper_Space0"}, {70, "0"}, {10, "0"}, {20, "0"}});
    entities(30, true);
    s += dxftext({{0, "ENDBLK"}, {8, "0"}, {0, "BLOCK"}, {8, "0"}, {2, "Last"}, {70, "0"}, {10, "0"}, {20, "0"}});
    entities(60, true);
    s += dxftext({{0, "ENDBLK"}, {8, "0"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
    entities(1500, false);
    s += dxftext({{0, "ENDSEC"}, {0, "EOF"}});
    for (std::size_t block : {std::size_t{0}, std::size_t{5000}})
        for (int target : {5, 3, 1}) {
            const auto off = translate(s, target, false, 0, block);
            for (std::size_t batch : {std::size_t{300}, std::size_t{2000}, std::size_t{0}}) {
                SCOPED_TRACE(testing::Message() << "block " << block << ", t" << target << ", batch " << batch);
                const auto on = translate(s, target, false, 3, block, batch);
                EXPECT_TRUE(on.out == off.out);
                EXPECT_EQ(on.line, off.line);
                EXPECT_EQ(on.messages, off.messages);
                EXPECT_EQ(on.lines, off.lines);
            }
        }
}

// What the input throws while the batch reader reads it (a file that fails, a long line
// that cannot be spilled) comes out of read() once the text before it has been handed
// out, in order; the threads end with it. Cut in the header, among the entities and
// near the end.
TEST(NewerPool, ThrowingInputEndsTheStage) {
    const std::string input = newnames();
    auto text = [&](platform::ByteSource& src, bool threaded, bool& threw) {
        dxf::Report report;
        dxf::NewerSource stage(src, 5, nullptr, report, threaded, 4096);
        std::string out;
        char buf[4096];
        threw = false;
        try {
            for (long k; (k = stage.read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(k));
        } catch (const std::runtime_error&) {
            threw = true;
        }
        return out;
    };
    bool threw = false;
    platform::MemorySource whole(input);
    const std::string full = text(whole, false, threw);
    ASSERT_FALSE(threw);
    for (int workers : {1, 3}) {
        dxf::setentitypool(workers, 1);
        for (std::size_t cut : {std::size_t{100}, input.size() / 3, input.size() / 2 + 7, input.size() - 20}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, cut at " << cut);
            vtest::ThrowingSource src(input, cut, true);  // read by the batch reader
            const std::string out = text(src, true, threw);
            EXPECT_TRUE(threw);
            EXPECT_EQ(full.compare(0, out.size(), out), 0) << "not the start of the whole text";
        }
    }
    dxf::setentitypool(-1);
}

TEST(NewerPool, Fixtures) {
    const fs::path dir = fs::path(VORANDEL_FIXTURES) / "newer";
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path p = entry.path();
        if (p.extension() != ".dxf" || p.stem().string().find('.') != std::string::npos) continue;
        same(vtest::readfile(p.string()), p.filename().string(), 64);
    }
}

// The samples in four shards, each within a test's time in a sanitizer build.
class NewerPoolSamples : public testing::TestWithParam<int> {};

TEST_P(NewerPoolSamples, SameAsUnpooled) {
    std::vector<std::string> files = vtest::sample_files("newer");
    if (files.empty()) GTEST_SKIP() << "VORANDEL_SAMPLES is not set";
    for (const std::string& f : vtest::sample_files("binary")) files.push_back(f);
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < files.size(); i += 4) {
        const std::string input = vtest::readfile(files[i]);
        // Only the newer ones take the stage (binary ones once decoded).
        const auto probe = vtest::translate(input, 5, false, 0);
        if (probe.result.report.drawing.empty()) continue;
        same(input, fs::path(files[i]).filename().string());
    }
}
INSTANTIATE_TEST_SUITE_P(Shards, NewerPoolSamples, testing::Range(0, 4));

#ifdef VORANDEL_GENDXF
// The benchmark's drawings, small: LWPOLYLINE-heavy, and with curves, texts and fills.
class NewerPoolGenerated : public testing::TestWithParam<const char*> {};

TEST_P(NewerPoolGenerated, SameAsUnpooled) {
    const vtest::ScratchDir dir;
    const std::string file = dir.path() + "/BENCH.DXF";
    const std::string command = std::string(VORANDEL_GENDXF) + " 2 " + file + " --newer" + GetParam();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    same(vtest::readfile(file), std::string("gendxf --newer") + GetParam());
}
INSTANTIATE_TEST_SUITE_P(Kinds, NewerPoolGenerated, testing::Values("", " --curves"));

// A small address space leaves no room for the workers' stacks: the stage converts alone,
// with the same output.
TEST(NewerPool, SmallAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit gives";
#endif
    const vtest::ScratchDir dir;
    const std::string command = std::string(VORANDEL_GENDXF) + " 1 PLAN.DXF --newer --curves";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* target : {"5", "3"}) {
        const auto pooled = vtest::run_vorandel({target, "plan"});
        ASSERT_EQ(pooled.status, 0) << pooled.out << pooled.err;
        const std::string expected = vtest::readfile("PLAN$.DXF");
        const auto alone = vtest::run_vorandel({target, "plan"}, "ulimit -v 40000");
        EXPECT_EQ(alone.status, 0) << alone.out << alone.err;
        EXPECT_EQ(alone.out, pooled.out);
        EXPECT_EQ(alone.err, pooled.err);
        EXPECT_TRUE(vtest::readfile("PLAN$.DXF") == expected) << target;
    }
}

#ifdef VORANDEL_DXF2BIN
// No thread to be had at all (every thread's stack larger than the address space leaves):
// each reader and stage does its work on the caller's thread, with the same output, for
// newer and Release 12 drawings, ASCII and binary.
TEST(NewerPool, NoThreadsToBeHad) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit gives";
#endif
    const vtest::ScratchDir dir;
    for (const std::string& c : {std::string(VORANDEL_GENDXF) + " 2 NEW.DXF --newer --curves",
                                 std::string(VORANDEL_GENDXF) + " 2 OLD.DXF",
                                 std::string(VORANDEL_DXF2BIN) + " NEW.DXF NEWBIN.DXF --wide",
                                 std::string(VORANDEL_DXF2BIN) + " OLD.DXF OLDBIN.DXF"})
        ASSERT_EQ(std::system(c.c_str()), 0) << c;
    for (const char* name : {"new", "old", "newbin", "oldbin"})
        for (const char* target : {"5", "3"}) {
            SCOPED_TRACE(std::string(name) + " " + target);
            const auto threaded = vtest::run_vorandel({target, name});
            ASSERT_EQ(threaded.status, 0) << threaded.out << threaded.err;
            std::string out = name;
            for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            out += "$.DXF";
            const std::string expected = vtest::readfile(out);
            const auto alone = vtest::run_vorandel({target, name}, "ulimit -s 400000; ulimit -v 300000");
            EXPECT_EQ(alone.status, 0) << alone.out << alone.err;
            EXPECT_EQ(alone.out, threaded.out);
            EXPECT_TRUE(vtest::readfile(out) == expected);
        }
}
#endif
#endif

}  // namespace
