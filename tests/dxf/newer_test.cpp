// The newer-drawing stage: drawings of Release 13 to 2018 taken down to Release 12 and, through
// the section filters, to every older target.
//
// Golden files: each tests/fixtures/newer/<case>.dxf is translated for every target; the
// output, the deleted-entity stream and the report line must equal <case>.t<N>.dxf, .del and
// .txt. After a deliberate change, rewrite them with
//     VORANDEL_REGEN=1 ctest --test-dir build -R Newer.GoldenFiles
// and read the change with `git diff tests/fixtures/newer` before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dxf/newer.h"
#include "dxf/translate.h"
#include "support/testsupport.h"
#include "translate_helper.h"

namespace {

using namespace vorandel;
namespace fs = std::filesystem;

struct Pair {
    int code;
    std::string value;
};

// The groups of a DXF text (LF or CR LF), values without their line ends.
std::vector<Pair> groups(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos) lf = text.size();
        std::string line = text.substr(at, lf - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = lf + 1;
    }
    std::vector<Pair> g;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) g.push_back({std::atoi(lines[i].c_str()), lines[i + 1]});
    return g;
}

std::string dxftext(const std::vector<Pair>& g) {
    std::string s;
    for (const Pair& p : g) {
        char code[16];
        std::snprintf(code, sizeof code, "%3d\r\n", p.code);
        s += code + p.value + "\r\n";
    }
    return s;
}

std::string header(const char* acadver) {
    return dxftext({{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, acadver}, {0, "ENDSEC"}});
}

TEST(Newer, GoldenFiles) {
    const fs::path dir = fs::path(VORANDEL_FIXTURES) / "newer";
    const bool regen = std::getenv("VORANDEL_REGEN") != nullptr;
    int cases = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path p = entry.path();
        if (p.extension() != ".dxf" || p.stem().string().find('.') != std::string::npos) continue;
        ++cases;
        const std::string input = vtest::readfile(p.string());
        for (int target = 1; target <= 5; ++target) {
            const auto r = vtest::translate(input, target, true);
            const std::string base = (dir / p.stem()).string() + ".t" + std::to_string(target);
            const std::string line = dxf::reportline("TEST.DXF", r.result.report, dxf::releasename(target)) + "\n";
            if (regen) {
                vtest::writefile(base + ".dxf", r.out);
                vtest::writefile(base + ".del", r.del);
                vtest::writefile(base + ".txt", line);
                continue;
            }
            EXPECT_EQ(r.out, vtest::readfile(base + ".dxf")) << base;
            EXPECT_EQ(r.del, vtest::readfile(base + ".del")) << base;
            EXPECT_EQ(line, vtest::readfile(base + ".txt")) << base;
            EXPECT_TRUE(vtest::dos_line_ends(r.out)) << base;
            // The same with the reader's and writers' blocks at their full size (the stage runs
            // further ahead of the filters then: the deleted-entity stream holds the same
            // entities, perhaps in another order).
            const auto whole = vtest::translate(input, target, true, 0);
            EXPECT_EQ(whole.out, r.out) << base;
            EXPECT_EQ(whole.del.size(), r.del.size()) << base;
        }
    }
    EXPECT_GE(cases, 5);
}

namespace {

// A source that may be read only on its own thread (as the console's is): the threaded
// stage is then fed by the caller instead of reading it itself.
class OwnThreadSource final : public platform::ByteSource {
public:
    explicit OwnThreadSource(std::string_view bytes) : inner_(bytes) {}
    long read(char* buf, std::size_t n) override {
        EXPECT_EQ(std::this_thread::get_id(), owner_);
        return inner_.read(buf, n);
    }

private:
    platform::MemorySource inner_;
    std::thread::id owner_ = std::this_thread::get_id();
};

std::string fedoutput(const std::string& input, int target, std::size_t block) {
    dxf::TranslatorOptions opts;
    vtest::RecordingReporter rep;
    dxf::Engine engine(opts, rep);
    OwnThreadSource src(input);
    platform::StringSink out;
    engine.translate(target, "TEST.DXF", src, out, nullptr, block);
    return out.bytes;
}

}  // namespace

// Without a deleted-entity file the stage runs in a thread of its own, ahead of the filters:
// the same output, report, messages and end-of-input reports as the stage in step with them,
// for small blocks (many hand-overs between the threads) and full ones, whether the stage
// reads its input itself or the caller's thread reads it for it.
TEST(Newer, ThreadedStageAsInStep) {
    const fs::path dir = fs::path(VORANDEL_FIXTURES) / "newer";
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path p = entry.path();
        if (p.extension() != ".dxf" || p.stem().string().find('.') != std::string::npos) continue;
        const std::string input = vtest::readfile(p.string());
        for (int target = 1; target <= 5; ++target)
            for (std::size_t block : {std::size_t{64}, std::size_t{0}}) {
                const auto step = vtest::translate(input, target, true, block);
                const auto ahead = vtest::translate(input, target, false, block);
                const std::string what = p.stem().string() + " t" + std::to_string(target) + " block " +
                                         std::to_string(block);
                EXPECT_EQ(ahead.out, step.out) << what;
                EXPECT_EQ(fedoutput(input, target, block), step.out) << what;
                EXPECT_EQ(dxf::reportline("T", ahead.result.report, "12"), dxf::reportline("T", step.result.report, "12"))
                    << what;
                EXPECT_EQ(ahead.rep.messages, step.rep.messages) << what;
                EXPECT_EQ(ahead.rep.eofs, step.rep.eofs) << what;
                EXPECT_EQ(ahead.linecount, step.linecount) << what;
            }
    }
}

// For Release 12 the stage's text goes to the output without the section filters (unless
// the groups are echoed): the same bytes, lines, reports and messages as through them, in
// blocks of every size (each block written out on a thread of its own while the next is made).
TEST(Newer, Release12WithoutTheFiltersAsWithThem) {
    const fs::path dir = fs::path(VORANDEL_FIXTURES) / "newer";
    for (const char* name : {"frame", "truncated", "lwpolyline", "texts2013"})
    for (std::size_t block : {std::size_t{0}, std::size_t{61}, std::size_t{4096}}) {
        SCOPED_TRACE(block);
        const std::string input = vtest::readfile((dir / (std::string(name) + ".dxf")).string());
        vtest::RecordingReporter direct, filtered;
        dxf::MemoryOptions options;
        options.block = block;
        options.opts.logfile = 1;
        options.reporter = &direct;
        const auto a = dxf::translate_memory(input, 5, options);
        options.opts.turbo = 0;  // the groups echoed: through the filters
        options.reporter = &filtered;
        const auto b = dxf::translate_memory(input, 5, options);
        EXPECT_EQ(a.out, b.out) << name;
        EXPECT_EQ(a.deleted, b.deleted) << name;
        EXPECT_EQ(a.result.lines, b.result.lines) << name;
        EXPECT_EQ(a.result.eofreports, b.result.eofreports) << name;
        EXPECT_EQ(direct.messages, filtered.messages) << name;
        EXPECT_EQ(direct.log, filtered.log) << name;
        EXPECT_EQ(direct.eofs, filtered.eofs) << name;
    }
}

// Release 12 readers: no group code, section or table that Release 12 lacks in the output.
TEST(Newer, OutputHasOnlyRelease12Groups) {
    const std::string input = vtest::fixture("newer/frame.dxf");
    const auto r = vtest::translate(input, 5, true);
    std::string section;
    for (const Pair& g : groups(r.out)) {
        const int c = g.code;
        const bool ok = (c >= 0 && c <= 79) || (c >= 140 && c <= 147) || (c >= 170 && c <= 178) ||
                        (c >= 210 && c <= 239) || c == 999 || (c >= 1000 && c <= 1071);
        EXPECT_TRUE(ok) << "code " << c << " " << g.value;
        if (c == 2 && section.empty()) section = g.value;
        if (c == 0 && g.value == "ENDSEC") section.clear();
        if (c == 0 && g.value == "SECTION") continue;
        if (c == 2 && (g.value == "CLASSES" || g.value == "OBJECTS")) {
            ADD_FAILURE() << g.value;
        }
        if (c == 0) {
            EXPECT_NE(g.value, "BLOCK_RECORD");
        }
    }
    EXPECT_EQ(r.out.find("AcDb"), std::string::npos);
    EXPECT_NE(r.out.find("$ACADVER\r\n  1\r\nAC1009\r\n"), std::string::npos);
}

// LWPOLYLINE: the same vertices, bulges and widths as numbers, whatever their text.
TEST(Newer, LwpolylineGeometryKept) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-1000, 1000), bulge(-2, 2), width(0, 3);
    for (int closed = 0; closed <= 1; ++closed) {
        struct V {
            double x, y, b, w0, w1;
        };
        std::vector<V> vs;
        std::vector<Pair> g{{0, "SECTION"}, {2, "ENTITIES"}, {0, "LWPOLYLINE"}, {8, "CUT"}, {100, "AcDbPolyline"},
                            {90, "200"}, {70, closed ? "1" : "0"}};
        char buf[64];
        auto num = [&](double v) {
            std::snprintf(buf, sizeof buf, "%.10g", v);
            return std::string(buf);
        };
        for (int i = 0; i < 200; ++i) {
            V v{coord(rng), coord(rng), i % 3 ? bulge(rng) : 0.0, width(rng), width(rng)};
            vs.push_back(v);
            g.push_back({10, num(v.x)});
            g.push_back({20, num(v.y)});
            g.push_back({40, num(v.w0)});
            g.push_back({41, num(v.w1)});
            if (v.b != 0) g.push_back({42, num(v.b)});
            g.push_back({91, std::to_string(i)});
        }
        g.push_back({0, "ENDSEC"});
        g.push_back({0, "EOF"});
        const std::string input = header("AC1032") + dxftext(g);
        for (int target : {5, 4, 1}) {
            const auto r = vtest::translate(input, target, false, 0);
            std::vector<V> got;
            int polylines = 0, flags = -1, follows = 0;
            bool invertex = false;
            for (const Pair& p : groups(r.out)) {
                if (p.code == 0) {
                    invertex = p.value == "VERTEX";
                    if (invertex) got.push_back({0, 0, 0, 0, 0});
                    if (p.value == "POLYLINE") ++polylines;
                    continue;
                }
                const double v = std::atof(p.value.c_str());
                if (!invertex) {
                    if (polylines && p.code == 70) flags = static_cast<int>(v);
                    if (polylines && p.code == 66) follows = static_cast<int>(v);
                    continue;
                }
                V& last = got.back();
                if (p.code == 10) last.x = v;
                if (p.code == 20) last.y = v;
                if (p.code == 42) last.b = v;
                if (p.code == 40) last.w0 = v;
                if (p.code == 41) last.w1 = v;
            }
            EXPECT_EQ(polylines, 1);
            EXPECT_EQ(follows, 1);
            EXPECT_EQ(flags & 1, closed);
            ASSERT_EQ(got.size(), vs.size()) << target;
            for (std::size_t i = 0; i < vs.size(); ++i) {
                EXPECT_NEAR(got[i].x, vs[i].x, 1e-6);
                EXPECT_NEAR(got[i].y, vs[i].y, 1e-6);
                EXPECT_NEAR(got[i].b, vs[i].b, 1e-9);
                EXPECT_NEAR(got[i].w0, vs[i].w0, 1e-9);
                EXPECT_NEAR(got[i].w1, vs[i].w1, 1e-9);
            }
        }
    }
}

// One entity of a million vertices streams through (memory grows with it, not beyond).
TEST(Newer, MillionVertexLwpolyline) {
    std::string input = header("AC1018") + dxftext({{0, "SECTION"}, {2, "ENTITIES"}, {0, "LWPOLYLINE"}, {8, "0"},
                                                     {90, "1000000"}, {70, "0"}});
    input.reserve(input.size() + 30000000);
    for (int i = 0; i < 1000000; ++i) {
        input += " 10\r\n" + std::to_string(i) + ".5\r\n 20\r\n" + std::to_string(i % 977) + ".25\r\n";
    }
    input += dxftext({{0, "ENDSEC"}, {0, "EOF"}});
    const auto m = dxf::translate_memory(input, 5);
    std::size_t vertices = 0, at = 0;
    while ((at = m.out.find("\r\nVERTEX\r\n", at)) != std::string::npos) ++vertices, ++at;
    EXPECT_EQ(vertices, 1000000u);
    EXPECT_NE(m.out.find(" 10\r\n999999.5\r\n 20\r\n" + std::to_string(999999 % 977) + ".25\r\n"), std::string::npos);
    EXPECT_EQ(m.result.report.converted.count("LWPOLYLINE"), 1);
}

// The stage and the section filters share the deleted-entity stream: whatever the block
// sizes, each entity in it stays whole (a 3D polyline the filters remove for 9.0 is not cut by
// an entity the stage leaves out).
TEST(Newer, DeletedStreamKeepsEntitiesWhole) {
    std::vector<Pair> g{{0, "SECTION"}, {2, "ENTITIES"}};
    for (int i = 0; i < 40; ++i) {
        for (const Pair& p : std::vector<Pair>{{0, "POLYLINE"}, {8, "0"}, {66, "1"}, {70, "8"}}) g.push_back(p);
        for (int v = 0; v < 5; ++v)
            for (const Pair& p : std::vector<Pair>{{0, "VERTEX"}, {8, "0"}, {10, "1.0"}, {20, "2.0"}, {30, "3.0"}, {70, "32"}})
                g.push_back(p);
        g.push_back({0, "SEQEND"});
        g.push_back({8, "0"});
        for (const Pair& p : std::vector<Pair>{{0, "3DSOLID"}, {8, "0"}, {1, "solid data"}, {70, "1"}}) g.push_back(p);
    }
    g.push_back({0, "ENDSEC"});
    g.push_back({0, "EOF"});
    const std::string input = header("AC1015") + dxftext(g);
    for (std::size_t block : {64, 100, 333, 4096}) {
        const auto r = vtest::translate(input, 3, true, block);
        std::vector<std::string> order;
        for (const Pair& p : groups(r.del))
            if (p.code == 0) order.push_back(p.value);
        ASSERT_EQ(order.size(), 40u * 8) << block;
        bool inpolyline = false;
        for (const std::string& type : order) {
            if (type == "POLYLINE") inpolyline = true;
            if (type == "SEQEND") inpolyline = false;
            if (inpolyline) {
                EXPECT_TRUE(type == "POLYLINE" || type == "VERTEX") << block << " " << type;
            }
        }
        EXPECT_EQ(r.result.report.leftout.count("3DSOLID"), 40);
        EXPECT_EQ(r.result.report.fortarget.count("POLYLINE (3D)"), 40);
    }
}

TEST(Newer, RecognisedByVersionMarker) {
    struct Case {
        const char* marker;
        bool newer;
        const char* release;
    } cases[] = {
        {"AC1009", false, ""},          {"AC1006", false, ""},          {"AC1011", false, ""},
        {"AC1012", true, "Release 13"}, {"AC1015", true, "Release 2000"}, {"AC1032", true, "Release 2018"},
        {"AC1040", true, "AC1040"},     {"AC10320", true, "AC10320"},   {"", false, ""},
        {"AC2.10", false, ""},          {"R2018", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dxf::isnewer(c.marker), c.newer) << c.marker;
        if (c.newer) {
            EXPECT_EQ(dxf::newerrelease(c.marker), c.release);
        }
    }
    EXPECT_EQ(dxf::sniffacadver(header("AC1027")), "AC1027");
    EXPECT_EQ(dxf::sniffacadver(vtest::crlf("999\ncomment\n  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n")),
              "AC1015");
    EXPECT_EQ(dxf::sniffacadver(vtest::lines({"  0", "SECTION", "  2", "HEADER", "  0", "ENDSEC", "  9", "$ACADVER",
                                               "  1", "AC1032"})),
              "");
    EXPECT_EQ(dxf::sniffacadver("  9\n$ACADVER\n  1\n"), "");
}

TEST(Newer, NamesMapped) {
    dxf::Report report;
    dxf::TextCodec codec(report);
    codec.setutf8(true);
    dxf::NameMap names(codec, report);
    using K = dxf::NameKind;
    struct Case {
        K kind;
        const char* name;
        const char* mapped;
    } cases[] = {
        {K::layer, "0", "0"},
        {K::layer, "Walls and doors", "WALLS_AND_DOORS"},
        {K::layer, "WALLS AND DOORS", "WALLS_AND_DOORS"},  // the same name without regard to case
        {K::layer, "Walls_and_doors", "WALLS_AND_DOORS_1"},
        {K::layer, "Straße", "STRA_E"},
        {K::layer, "0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
        {K::layer, "0123456789012345678901234567890xyz", "01234567890123456789012345678_1"},
        {K::linetype, "Walls_and_doors", "WALLS_AND_DOORS"},  // each kind on its own
        {K::block, "*Model_Space", "$MODEL_SPACE"},
        {K::block, "*Paper_Space", "$PAPER_SPACE"},
        {K::block, "*U12", "*U12"},
        {K::layer, "*U12", "_U12"},
        {K::vport, "*Active", "*ACTIVE"},
        {K::style, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(names.map(c.kind, c.name), c.mapped) << c.name;
    EXPECT_EQ(names.map(K::layer, "Walls and doors"), "WALLS_AND_DOORS");
    EXPECT_EQ(names.map(K::layer, "Walls_and_doors"), "WALLS_AND_DOORS_1");
    EXPECT_EQ(report.mapped, 6);
    EXPECT_TRUE(dxf::NameMap::extralayout("*Paper_Space0"));
    EXPECT_TRUE(dxf::NameMap::extralayout("*PAPER_SPACE12"));
    EXPECT_FALSE(dxf::NameMap::extralayout("*Paper_Space"));
    EXPECT_FALSE(dxf::NameMap::extralayout("*Paper_SpaceX"));
}

TEST(Newer, NearestColour) {
    struct Case {
        long rgb;
        int colour;
    } cases[] = {{0xFF0000, 1}, {0xFE0101, 1}, {0x0000FF, 5}, {0xFFFFFF, 7}, {0x808080, 8},
                 {0x000000, 7}, {0x333333, 250}, {0xFF7F7F, 11}, {0x7F3F3F, 17}};
    for (const Case& c : cases) EXPECT_EQ(dxf::nearestcolour(c.rgb), c.colour) << std::hex << c.rgb;
}

TEST(Newer, ReportLine) {
    dxf::Report r;
    EXPECT_EQ(dxf::reportline("PLAN.DXF", r, "12"), "");
    r.fortarget.add("POLYLINE (3D)", 4);
    r.fortarget.add("VIEWPORT");
    EXPECT_EQ(dxf::reportline("PLAN.DXF", r, "2.6"), "PLAN.DXF: left out for 2.6: 4 POLYLINE (3D), 1 VIEWPORT");
    r.clear();
    r.drawing = "Release 2018";
    r.converted.add("LWPOLYLINE", 12);
    r.leftout.add("3DSOLID");
    r.leftout.add("paper-space layout", 2);
    r.replaced = 3;
    r.notes.push_back("units millimetres (Release 12 cannot record them)");
    EXPECT_EQ(dxf::reportline("PLAN.DXF", r, "12"),
              "PLAN.DXF: Release 2018 drawing; converted 12 LWPOLYLINE; left out 1 3DSOLID, 2 paper-space layouts; "
              "3 characters replaced; units millimetres (Release 12 cannot record them)");
}

// Names from the drawing are shown safe and short: a type group may hold terminal controls or
// a line of megabytes. Names that show alike count as one.
TEST(Newer, ReportLineNamesShownSafely) {
    dxf::Report r;
    r.drawing = "AC1099\x1b]0;title\x07";
    r.leftout.add("  3DSOLID \r\n");
    r.fortarget.add("VIEWPORT\x1b[31mRED\x07\xC3\xA9");
    r.fortarget.add(std::string(31, 'A') + "B");
    r.fortarget.add(std::string(2000000, 'A'));
    EXPECT_EQ(dxf::reportline("PLAN.DXF", r, "2.6"),
              "PLAN.DXF: AC1099?]0;title? drawing; left out 1 3DSOLID; left out for 2.6: 1 VIEWPORT?[31mRED???, 2 " +
                  std::string(31, 'A'));
    EXPECT_EQ(r.fortarget.count(std::string(40, 'A')), 2);
    EXPECT_EQ(r.leftout.count("3DSOLID"), 1);
}

// Release 12 as the target of a drawing of Release 12 or older: a copy with only the version
// marker rewritten, comments and extended data included.
TEST(Newer, Release12CopiesOlderDrawings) {
    const std::string input = vtest::lines(
        {"999", "a comment", "  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1006", "  9", "$HANDSEED",
         "  5", "2F", "  0", "ENDSEC", "  0", "SECTION", "  2", "ENTITIES", "  0", "VIEWPORT", "  5", "20", " 10",
         "1.0", "1001", "ACAD", "1000", "MVIEW", "  0", "POLYLINE", " 66", "1", " 70", "64", "999", "inside",
         "  0", "SEQEND", "  0", "ENDSEC", "  0", "EOF"});
    const auto r = vtest::translate(input, 5, true);
    std::string expected = input;
    expected.replace(expected.find("AC1006"), 6, "AC1009");
    EXPECT_EQ(r.out, vtest::crlf(expected));
    EXPECT_EQ(r.del, "");
    EXPECT_TRUE(r.result.report.empty());
    EXPECT_EQ(r.rep.messages.size(), 2u);
}

}  // namespace
