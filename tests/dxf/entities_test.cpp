// The BLOCKS and ENTITIES filter, the group filters, polylines and vertices.
//
// Golden files: each tests/fixtures/entities/<case>.dxf is translated for every target
// with a deleted-entity stream open and compared with <case>.t<target>.dxf beside it;
// what went to the deleted-entity stream is compared with <case>.t<target>.del, and a
// missing .del file means nothing may go there. After a deliberate change, run
//     VORANDEL_REGEN=1 ctest --test-dir build -R Entities.GoldenFiles
// to rewrite the expected files (and remove .del files that became empty), then read
// the change with `git diff tests/fixtures/entities` before committing it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dxf/translate_helper.h"
#include "support/testsupport.h"

using vtest::crlf;
using vtest::lines;
using vtest::translate;

namespace {

std::string entities(const std::string& body) {
    return lines({"  0", "SECTION", "  2", "ENTITIES"}) + body + lines({"  0", "ENDSEC", "  0", "EOF"});
}

const std::string kLine = lines({"  0", "LINE", "  8", "0", " 10", "0.0", " 20", "0.0", " 11", "1.0", " 21", "1.0"});

}  // namespace

TEST(Entities, GoldenFiles) {
    namespace fs = std::filesystem;
    const bool regen = std::getenv("VORANDEL_REGEN") != nullptr;
    int cases = 0;
    for (auto& e : fs::directory_iterator(std::string(VORANDEL_FIXTURES) + "/entities")) {
        const fs::path& p = e.path();
        if (p.extension() != ".dxf" || !p.stem().extension().empty()) continue;  // inputs only
        ++cases;
        const std::string in = vtest::readfile(p.string());
        for (int target = 1; target <= 4; ++target) {
            const std::string base = (p.parent_path() / p.stem()).string() + ".t" + std::to_string(target);
            const auto got = translate(in, target, true);
            if (regen) {
                vtest::writefile(base + ".dxf", got.out);
                if (got.del.empty())
                    fs::remove(base + ".del");
                else
                    vtest::writefile(base + ".del", got.del);
            }
            EXPECT_EQ(got.out, vtest::readfile(base + ".dxf")) << base << ".dxf";
            EXPECT_EQ(got.del, vtest::readfile(base + ".del")) << base << ".del";
            // Whether a deleted-entity stream is open changes nothing in the output, and a
            // CR LF input reads as the same lines.
            EXPECT_EQ(translate(in, target, false).out, got.out) << base << " without a deleted-entity stream";
            const auto dos = translate(crlf(in), target, true);
            EXPECT_EQ(dos.out, got.out) << base << " from CR LF input";
            EXPECT_EQ(dos.del, got.del) << base << " from CR LF input";
            // Lines that end in LF and CR LF by turns lie in pieces of both kinds: a group
            // wrongly taken as one piece would reach the output with a bare LF.
            for (int phase = 0; phase < 2; ++phase)
                for (std::size_t block : {std::size_t{64}, std::size_t{0}}) {
                    const auto mixed = translate(vtest::alternate(in, phase), target, true, block);
                    EXPECT_EQ(mixed.out, got.out) << base << " from mixed line ends, phase " << phase;
                    EXPECT_EQ(mixed.del, got.del) << base << " from mixed line ends, phase " << phase;
                }
        }
    }
    EXPECT_GT(cases, 0);
}

// A removed polyline reaches the deleted-entity file whole and as read: the header with
// the groups the header filter would drop (handle, Z, 67, comments, extended data), the
// vertices (a vertex that would be removed on its own too), and the SEQEND entity.
TEST(Entities, RemovedPolylineGoesWholeToDeletedFile) {
    struct Case {
        int target;
        const char* flags;
    } cases[] = {{1, "     8"}, {2, "    16"}, {3, "    63"}, {3, "    32"}, {1, "    64"}, {4, "    64"}};
    for (const auto& c : cases) {
        const std::string polyline =
            lines({"  0", "POLYLINE", "  5", "2A", "999", "a comment", "  8", "0", " 66", "     1", " 10", "0.0",
                   " 30", "0.0", " 67", "     0", "1001", "ACAD", "1000", "header xdata", " 70", c.flags, " 40",
                   "0.1", "1001", "APP", "1040", "1.0", "  0", "VERTEX", "  8", "0", " 10", "0.0", " 20", "0.0",
                   " 70", "    32", "  0", "VERTEX", "  8", "0", "999", "vertex comment", " 10", "1.0", " 20", "1.0",
                   "  0", "SEQEND", "  5", "2D", " 67", "     0", "1001", "ACAD"});
        const auto r = translate(entities(kLine + polyline + kLine), c.target, true);
        EXPECT_EQ(r.del, crlf(polyline)) << "target " << c.target << " flags " << c.flags;
        EXPECT_EQ(r.out, crlf(entities(kLine + kLine))) << "target " << c.target << " flags " << c.flags;
    }
}

TEST(Entities, PolylineCutOffDuringTheSearchForItsSeqend) {
    const std::string start = lines({"  0", "SECTION", "  2", "ENTITIES"}) + kLine;
    const std::string polyline =
        lines({"  0", "POLYLINE", "  8", "0", " 70", "     8", "  0", "VERTEX", "  8", "0", " 10", "0.0"});
    const auto r = translate(start + polyline + "  0\nVERTEX\n  8\n", 3, true);  // a code line without its value
    EXPECT_EQ(r.del, crlf(polyline + "  0\nVERTEX\n"));  // the reader's ENDSEC group is not part of it
    EXPECT_EQ(r.out, crlf(start) + "  8\r\nENDSEC");
    EXPECT_EQ(r.eofflag, 1);
}

TEST(Entities, RemovedVertexGoesToDeletedFileAsRead) {
    struct Case {
        int target;
        const char* flags;
    } cases[] = {{1, "     8"}, {2, "     8"}, {3, "    32"}, {3, "    64"}, {1, "    64"}};
    for (const auto& c : cases) {
        const std::string vertex = lines({"  0", "VERTEX", "  5", "3B", "  8", "0", " 67", "     0", "999", "note",
                                          " 10", "1.0", " 30", "0.0", " 70", c.flags, "1001", "ACAD", " 42", "0.5"});
        const std::string head = lines({"  0", "POLYLINE", "  8", "0", " 66", "     1"});
        const std::string kept = lines({"  0", "VERTEX", "  8", "0", " 10", "0.0", " 20", "0.0"});
        const std::string seqend = lines({"  0", "SEQEND", "  8", "0"});
        const auto r = translate(entities(head + kept + vertex + kept + seqend), c.target, true);
        EXPECT_EQ(r.del, crlf(vertex)) << "target " << c.target << " flags " << c.flags;
        EXPECT_EQ(r.out, crlf(entities(head + kept + kept + seqend))) << "target " << c.target;
    }
}

// Entities removed whole by the dispatch table or by a filter's rule for 2.5 go to the
// deleted-entity file through dropentity, comments included.
TEST(Entities, WholeEntitiesToDeletedFile) {
    struct Case {
        int target;
        std::string entity;
    } cases[] = {
        {4, lines({"  0", "VIEWPORT", "  5", "1F", "999", "c", " 10", "0.0", "1001", "ACAD", "1070", "    16"})},
        {3, lines({"  0", "3DMESH", "  8", "0", " 71", "     2"})},
        {1, lines({"  0", "DIMENSION", "  2", "*D1", "999", "c", " 10", "1.0", " 53", "0.0"})},
        {1, lines({"  0", "3DFACE", "  8", "0", " 10", "1.0", " 30", "1.0", " 70", "     0"})},
        {1, lines({"  0", "3DLINE", "  8", "0", " 10", "1.0", " 31", "1.0"})},
    };
    for (const auto& c : cases) {
        const auto r = translate(entities(kLine + c.entity + kLine), c.target, true);
        EXPECT_EQ(r.del, crlf(c.entity)) << c.entity;
        EXPECT_EQ(r.out, crlf(entities(kLine + kLine))) << c.entity;
    }
}

// On the command line there is no deleted-entity file: what is removed is written
// nowhere, and nothing is gathered for it either.
TEST(Entities, NoDeletedFileGathersNothing) {
    using namespace vorandel;
    const std::string in = entities(lines({"  0", "POLYLINE", "  8", "0", "999", "c", " 70", "     8", "  0",
                                           "VERTEX", " 10", "0.0", "  0", "SEQEND", "  0", "POLYLINE", " 70",
                                           "     0", "  0", "VERTEX", "  8", "0", " 70", "    32", "  0", "SEQEND"}));
    dxf::TranslatorOptions opts;
    dxf::QuietReporter quiet;
    dxf::Engine engine(opts, quiet);
    platform::MemorySource src(in);
    platform::StringSink out;
    engine.translate(3, "TEST.DXF", src, out, nullptr);
    const dxf::TranslationState& st = engine.state();
    EXPECT_EQ(out.bytes, crlf(entities(lines({"  0", "POLYLINE", " 70", "     0", "  0", "SEQEND"}))));
    EXPECT_EQ(st.polydel.capacity(), std::string().capacity());
    EXPECT_EQ(st.vertdel.capacity(), std::string().capacity());
}

// A header or vertex far longer than any fixed buffer: the output is the same as for a
// short one, and the time is linear in its length.
TEST(Entities, HeaderOfAMillionGroups) {
    std::string groups;
    for (int i = 0; i < 1000000; ++i) groups += " 62\n     1\n";
    const std::string polyline = "  0\nPOLYLINE\n" + groups + " 70\n     1\n";
    const std::string vertex = "  0\nVERTEX\n" + groups + " 70\n     0\n";
    const std::string seqend = lines({"  0", "SEQEND", "  8", "0"});
    const auto start = std::chrono::steady_clock::now();

    const std::string kept = entities(polyline + vertex + seqend);
    const auto r = translate(kept, 3, true, 1 << 16);
    EXPECT_TRUE(r.out == crlf(kept)) << "the kept polyline differs (" << r.out.size() << " bytes)";
    EXPECT_EQ(r.del, "");

    const std::string removed = "  0\nPOLYLINE\n" + groups + " 70\n     8\n" + vertex + seqend;
    const auto d = translate(entities(removed), 3, true, 1 << 16);
    EXPECT_TRUE(d.del == crlf(removed)) << "the deleted polyline differs (" << d.del.size() << " bytes)";
    EXPECT_EQ(d.out, crlf(entities("")));

    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60.0) << "copying that grows faster than the header";
}
