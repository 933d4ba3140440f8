// The drawing-file reader: what it reads from real drawing files of Release 10 to 12, the
// text it gives the engine, and what it does with damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

#include "dwg/drawing.h"
#include "support/testsupport.h"

namespace {

using vorandel::dwg::drawing_to_dxf;
using vorandel::dwg::Findings;

std::span<const unsigned char> bytes(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

struct Group {
    int code;
    std::string value;
};

// The groups of a DXF text with CR LF line ends; fails the test on any other line end.
std::vector<Group> groups(const std::string& text) {
    std::vector<Group> g;
    std::size_t at = 0;
    auto line = [&](std::string& out) {
        std::size_t e = text.find("\r\n", at);
        if (e == std::string::npos) return false;
        out = text.substr(at, e - at);
        at = e + 2;
        return true;
    };
    std::string c, v;
    while (line(c) && line(v)) g.push_back({std::stoi(c), v});
    EXPECT_EQ(at, text.size()) << "text after the last whole group";
    return g;
}

// The entities of a section: each a map from group code to its values in order.
using Entity = std::multimap<int, std::string>;
std::vector<std::pair<std::string, Entity>> section(const std::vector<Group>& g, const std::string& name) {
    std::vector<std::pair<std::string, Entity>> out;
    bool in = false;
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (g[i].code == 2 && i > 0 && g[i - 1].value == "SECTION") in = g[i].value == name;
        if (!in) continue;
        if (g[i].code == 0) {
            if (g[i].value == "ENDSEC") break;
            out.push_back({g[i].value, {}});
        } else if (!out.empty()) {
            out.back().second.emplace(g[i].code, g[i].value);
        }
    }
    return out;
}

double num(const Entity& e, int code, int nth = 0) {
    auto [a, b] = e.equal_range(code);
    for (; a != b; ++a)
        if (nth-- == 0) return std::stod(a->second);
    ADD_FAILURE() << "no group " << code;
    return NAN;
}

std::string str(const Entity& e, int code) {
    auto it = e.find(code);
    return it == e.end() ? "<none>" : it->second;
}

std::string header_value(const std::vector<Group>& g, const std::string& var, int code) {
    for (std::size_t i = 0; i + 1 < g.size(); ++i)
        if (g[i].code == 9 && g[i].value == var)
            for (std::size_t k = i + 1; k < g.size() && g[k].code != 9 && g[k].code != 0; ++k)
                if (g[k].code == code) return g[k].value;
    return "<none>";
}

std::string fixture(const std::string& name) { return vtest::fixture("dwg/" + name); }

TEST(DwgReader, ReadsEveryKindOfTheRelease12Sample) {
    Findings f;
    std::string text = drawing_to_dxf(bytes(fixture("complex_ac1009.dwg")), &f);
    auto g = groups(text);
    EXPECT_FALSE(f.damaged) << f.problem;
    EXPECT_EQ(f.crc_failed, 0);
    EXPECT_GT(f.crc_checked, 30);  // the header, every table record and every entity
    ASSERT_GE(g.size(), 2u);
    EXPECT_EQ(g.back().value, "EOF");
    EXPECT_EQ(header_value(g, "$ACADVER", 1), "AC1009");
    // As its status listing says: 24 entities (18 drawn, 6 in block definitions, two
    // deleted ones left out), the drawing's extents and limits.
    auto ents = section(g, "ENTITIES");
    EXPECT_EQ(f.entities, 24);
    EXPECT_EQ(ents.size(), 18u);
    EXPECT_EQ(f.deleted, 2);
    EXPECT_NEAR(std::stod(header_value(g, "$EXTMIN", 10)), 0.8601, 1e-4);
    EXPECT_NEAR(std::stod(header_value(g, "$EXTMAX", 10)), 9.4333, 1e-4);
    EXPECT_EQ(header_value(g, "$EXTMAX", 20), "8.0");
    EXPECT_EQ(header_value(g, "$LIMMAX", 10), "12.0");
    EXPECT_EQ(header_value(g, "$CLAYER", 8), "0");
    EXPECT_EQ(header_value(g, "$CECOLOR", 62), "   256");
    EXPECT_EQ(header_value(g, "$CELTYPE", 6), "BYLAYER");

    std::vector<std::string> kinds;
    for (auto& [k, e] : ents) kinds.push_back(k);
    std::vector<std::string> want = {"POINT", "LINE", "ARC", "CIRCLE", "TEXT", "TRACE", "INSERT", "SHAPE",
                                     "SOLID", "ATTDEF", "INSERT", "ATTRIB", "SEQEND", "POLYLINE", "VERTEX",
                                     "VERTEX", "VERTEX", "SEQEND"};
    EXPECT_EQ(kinds, want);

    // Geometry as geometry: the arc runs from 270 to 0 degrees around (5,5) with radius 1,
    // so its ends are (5,4) and (6,5).
    const Entity& arc = ents[2].second;
    double r = num(arc, 40), a0 = num(arc, 50) * M_PI / 180, a1 = num(arc, 51) * M_PI / 180;
    EXPECT_NEAR(num(arc, 10) + r * std::cos(a0), 5, 1e-12);
    EXPECT_NEAR(num(arc, 20) + r * std::sin(a0), 4, 1e-12);
    EXPECT_NEAR(num(arc, 10) + r * std::cos(a1), 6, 1e-12);
    EXPECT_NEAR(num(arc, 20) + r * std::sin(a1), 5, 1e-12);
    // The trace is a rectangle 0.2 wide along (1,5)-(2,6): its corners are 0.2 apart across.
    const Entity& trace = ents[5].second;
    EXPECT_NEAR(std::hypot(num(trace, 10) - num(trace, 11), num(trace, 20) - num(trace, 21)), 0.2, 1e-9);
    EXPECT_NEAR(std::hypot(num(trace, 12) - num(trace, 10), num(trace, 22) - num(trace, 20)), std::sqrt(2.0), 1e-9);

    // The INSERT with attributes says so, names its block, and its ATTRIB and SEQEND follow.
    const Entity& ins = ents[10].second;
    EXPECT_EQ(str(ins, 66), "     1");
    EXPECT_EQ(str(ins, 2), "BLOCK2");
    EXPECT_EQ(str(ents[11].second, 2), "ATTR2");
    EXPECT_EQ(str(ents[11].second, 1), "4");
    EXPECT_NEAR(num(ents[11].second, 50), 90, 1e-12);
    EXPECT_EQ(str(ents[9].second, 3), "PROMPT");

    // The block definitions of the block section, each between BLOCK and ENDBLK.
    auto blocks = section(g, "BLOCKS");
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[0].first, "BLOCK");
    EXPECT_EQ(str(blocks[0].second, 2), "BLOCK1");
    EXPECT_EQ(blocks[1].first, "LINE");
    EXPECT_EQ(blocks[2].first, "ENDBLK");
    EXPECT_EQ(str(blocks[3].second, 2), "BLOCK2");
    EXPECT_EQ(str(blocks[3].second, 70), "    66");  // has attributes, referenced
    EXPECT_EQ(blocks[4].first, "ATTDEF");
}

TEST(DwgReader, PaperSpaceAndViewport) {
    Findings f;
    auto g = groups(drawing_to_dxf(bytes(fixture("tilemode_ac1009.dwg")), &f));
    EXPECT_FALSE(f.damaged);
    EXPECT_EQ(f.crc_failed, 0);
    EXPECT_EQ(header_value(g, "$TILEMODE", 70), "     0");
    auto ents = section(g, "ENTITIES");
    ASSERT_EQ(ents.size(), 1u);
    EXPECT_EQ(ents[0].first, "VIEWPORT");
    EXPECT_EQ(str(ents[0].second, 67), "     1");
    EXPECT_EQ(str(ents[0].second, 69), "     1");
    EXPECT_EQ(str(ents[0].second, 68), "     1");  // on, as the VX table says, and first
    // Turned off in the VX table (its second record, which names the viewport).
    std::string off = fixture("tilemode_ac1009.dwg");
    auto u = [&](std::size_t at) { return unsigned(static_cast<unsigned char>(off[at])); };
    std::size_t vx = u(0x69F + 6) | u(0x69F + 7) << 8, size = u(0x69F) | u(0x69F + 1) << 8;
    off[vx + size] = static_cast<char>(off[vx + size] & ~1);
    auto offents = section(groups(drawing_to_dxf(bytes(off))), "ENTITIES");
    ASSERT_EQ(offents.size(), 1u);
    EXPECT_EQ(str(offents[0].second, 68), "     0");
    EXPECT_EQ(str(ents[0].second, 1000), "MVIEW");  // the viewport's own extended data
    EXPECT_NEAR(num(ents[0].second, 41), 9, 1e-12);
}

TEST(DwgReader, Release10JumpIntoTheExtraSectionAndBack) {
    Findings f;
    auto g = groups(drawing_to_dxf(bytes(fixture("jump_ac1006.dwg")), &f));
    EXPECT_FALSE(f.damaged) << f.problem;
    EXPECT_EQ(header_value(g, "$ACADVER", 1), "AC1006");
    auto ents = section(g, "ENTITIES");
    std::vector<std::string> kinds;
    for (auto& [k, e] : ents) kinds.push_back(k);
    // The POLYLINE was moved to the extra section by an edit; its vertices stayed.
    std::vector<std::string> want = {"POLYLINE", "VERTEX", "VERTEX", "VERTEX", "VERTEX", "VERTEX", "SEQEND"};
    EXPECT_EQ(kinds, want);
    EXPECT_EQ(str(ents[0].second, 70), "     1");
    EXPECT_EQ(num(ents[4].second, 20), 4);
}

TEST(DwgReader, Release10ElevationThicknessAndDeletedRecords) {
    Findings f;
    auto g = groups(drawing_to_dxf(bytes(fixture("insert_ac1006.dwg")), &f));
    EXPECT_FALSE(f.damaged);
    EXPECT_EQ(f.deleted, 1);
    auto ents = section(g, "ENTITIES");
    ASSERT_EQ(ents.size(), 1u);
    const Entity& ins = ents[0].second;
    EXPECT_EQ(ents[0].first, "INSERT");
    EXPECT_EQ(num(ins, 30), 1);  // the entity's elevation
    EXPECT_EQ(num(ins, 41), 0.5);
    EXPECT_NEAR(num(ins, 50), 30, 1e-12);
    auto blocks = section(g, "BLOCKS");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(num(blocks[1].second, 39), 2);  // the line's thickness
    // The Release 10 header has no Release 11 variables.
    EXPECT_EQ(header_value(g, "$TILEMODE", 70), "<none>");
    EXPECT_NE(header_value(g, "$AXISMODE", 70), "<none>");
}

// The source hands out the same text whatever the size of the reads.
TEST(DwgReader, TheSourceGivesTheTextInReadsOfAnySize) {
    const std::string file = fixture("complex_ac1009.dwg");
    const std::string whole = drawing_to_dxf(bytes(file));
    for (std::size_t n : {1u, 7u, 4096u}) {
        vorandel::dwg::DrawingSource src(bytes(file));
        EXPECT_TRUE(src.readable());
        std::string got;
        std::vector<char> buf(n);
        for (long k; (k = src.read(buf.data(), n)) > 0;) got.append(buf.data(), static_cast<std::size_t>(k));
        EXPECT_EQ(got, whole) << n;
        EXPECT_EQ(src.read(buf.data(), n), 0);
    }
    std::string newer = file;
    newer.replace(0, 6, "AC1015");
    vorandel::dwg::DrawingSource refused(bytes(newer));
    char c;
    EXPECT_FALSE(refused.readable());
    EXPECT_EQ(refused.version(), "AC1015");
    EXPECT_EQ(refused.read(&c, 1), 0);
}

TEST(DwgReader, VersionStrings) {
    using vorandel::dwg::drawing_version;
    using vorandel::dwg::readable_version;
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"AC1009xx", "AC1009"}, {"AC1015", "AC1015"}, {"AC2.10", "AC2.10"}, {std::string_view("AC1.2\0\0", 7), "AC1.2"},
        {std::string_view("MC0.0\0", 6), "MC0.0"}, {"AC10", ""}, {"  0\r\nSECTION", ""}, {"AutoCAD Binary DXF", ""},
        {"ACADVER", ""}, {std::string_view("AC1\0\0\0", 6), ""},
    };
    for (auto [head, want] : cases) EXPECT_EQ(drawing_version(head), want) << head;
    for (std::string_view v : {"AC1009", "AC1006", "AC1004", "AC1003", "AC2.10"}) EXPECT_TRUE(readable_version(v));
    for (std::string_view v : {"AC1015", "AC1012", "AC1002", "AC1.50", "MC0.0", ""}) EXPECT_FALSE(readable_version(v));
}

TEST(DwgReader, NumbersAsTheWriterWroteThem) {
    using vorandel::dwg::realtext;
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"}, {-0.0, "0.0"}, {1.0, "1.0"}, {0.0625, "0.0625"}, {-566.1685822008870446, "-566.168582200887"},
        {25.4, "25.4"}, {1e20, "100000000000000000000.0"}, {1e-5, "0.00001"}, {0.1 + 0.2, "0.30000000000000004"},
        {NAN, "0.0"},
    };
    for (auto [v, want] : cases) EXPECT_EQ(realtext(v), want) << v;
}

// Every way of damaging a small drawing file: cut at every length, each byte flipped.
// None may crash or read outside the file (the sanitizer build checks that), hang, or
// give text out of proportion to the file.
TEST(DwgReader, DamagedFilesEndEarlyWithoutHarm) {
    const std::string good = fixture("complex_ac1009.dwg");
    for (std::size_t n = 0; n < good.size(); n += 7) {
        std::string cut = good.substr(0, n);
        Findings f;
        std::string text = drawing_to_dxf(bytes(cut), &f);
        EXPECT_LT(text.size(), 64 * good.size());
        // Up to the end of the block section every cut loses something the file points to.
        if (n < 0x1071 + 0xBF) {
            EXPECT_TRUE(f.damaged || text.empty()) << n;
            EXPECT_EQ(text.find("EOF\r\n"), std::string::npos) << n;
        }
    }
    // Cut inside the entity section: the entities before the cut are all there (the file
    // then has no tables, which lie after them; their locators point past its end).
    {
        Findings f;
        auto g = groups(drawing_to_dxf(bytes(good.substr(0, 0x7F0)), &f));
        EXPECT_TRUE(f.damaged);
        auto ents = section(g, "ENTITIES");
        ASSERT_EQ(ents.size(), 6u);
        EXPECT_EQ(ents[5].first, "TRACE");
    }
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0xFF);
        Findings f;
        std::string text = drawing_to_dxf(bytes(bad), &f);
        EXPECT_LT(text.size(), 64 * good.size() + 8'000'000);
    }
}

TEST(DwgReader, LocatorsOutsideTheFileAreRefusedOneByOne) {
    const std::string good = fixture("complex_ac1009.dwg");
    auto put16 = [](std::string& s, std::size_t at, unsigned v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k));
    };
    struct Case {
        const char* what;
        void (*edit)(std::string&, decltype(put16)&, decltype(put32)&);
    };
    std::vector<std::string> files;
    {
        std::string s = good;
        put16(s, 0x2C + 10 * 1 + 2, 0xFFFF);  // LAYER: 65535 records
        files.push_back(s);
    }
    {
        std::string s = good;
        put32(s, 0x2C + 10 * 2 + 6, 0x7FFFFFF0);  // STYLE records far outside the file
        files.push_back(s);
    }
    {
        std::string s = good;
        put32(s, 0x18, 0x80000000);  // the entity section ends outside the file
        files.push_back(s);
    }
    {
        std::string s = good;
        put16(s, 0x6CF + 2, 0xFFFF);  // the first entity claims to be longer than the file
        files.push_back(s);
    }
    {
        std::string s = good;
        s[0x6CF] = 18;  // a JUMP to itself
        put16(s, 0x6CF + 2, 10);
        put32(s, 0x6CF + 4, 0x6CF);
        files.push_back(s);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        Findings f;
        std::string text = drawing_to_dxf(bytes(files[i]), &f);
        EXPECT_TRUE(f.damaged) << i;
        EXPECT_FALSE(f.problem.empty()) << i;
        EXPECT_EQ(text.find("EOF"), std::string::npos) << i;
    }
}

TEST(DwgReader, CrcFailuresAreCountedAndTheRecordStillRead) {
    const std::string good = fixture("complex_ac1009.dwg");
    Findings clean;
    drawing_to_dxf(bytes(good), &clean);
    EXPECT_EQ(clean.crc_failed, 0);
    // Every record that carries a CRC: the file header, a table record (LAYER), a record
    // of the block table (no DXF table of its own), an entity, a deleted entity, the
    // closing header at the end of the file.
    const std::size_t under_crc[] = {0x60, 2750 + 10, 2628 + 5, 0x6CF + 8, 0x7E9 + 8, good.size() - 40};
    for (std::size_t at : under_crc) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x01);
        Findings f;
        auto g = groups(drawing_to_dxf(bytes(s), &f));
        EXPECT_EQ(f.crc_failed, 1) << at;
        EXPECT_EQ(f.crc_checked, clean.crc_checked) << at;
        EXPECT_FALSE(f.damaged) << at;
        EXPECT_EQ(section(g, "ENTITIES").size(), 18u) << at;
    }
}

// A record of sound length whose fields run past it (a text longer than the record) is
// left out; the records after it are read, and the text ends without its EOF.
TEST(DwgReader, AnUnreadableRecordIsLeftOutAndTheReadingGoesOn) {
    std::string s = fixture("complex_ac1009.dwg");
    s[0x767 + 32] = static_cast<char>(0xFF);  // the TEXT's length: 255 bytes in a 56-byte record
    Findings f;
    std::string text = drawing_to_dxf(bytes(s), &f);
    EXPECT_EQ(f.unreadable, 1);
    EXPECT_TRUE(f.damaged);
    auto ents = section(groups(text), "ENTITIES");
    ASSERT_EQ(ents.size(), 17u);
    EXPECT_EQ(ents[4].first, "TRACE");
    EXPECT_EQ(text.find("EOF\r\n"), std::string::npos);
}

// The real drawings: every drawing file of Release 2.6 to 12 read whole, every CRC passing.
TEST(DwgSamples, EveryDrawingOfTheReleasesReadReads) {
    if (vtest::samples_dir().empty()) GTEST_SKIP() << "VORANDEL_SAMPLES is not set";
    int read = 0;
    for (const std::string& path : vtest::sample_files("dwg", ".dwg")) {
        const std::string n = path.substr(path.rfind('/') + 1);
        std::string file = vtest::readfile(path);
        std::string v = file.substr(0, 6);
        if (!vorandel::dwg::readable_version(v)) continue;
        ++read;
        Findings f;
        std::string text = drawing_to_dxf(bytes(file), &f);
        EXPECT_FALSE(f.damaged) << n << ": " << f.problem;
        EXPECT_EQ(f.crc_failed, 0) << n;
        EXPECT_EQ(f.unknown, 0) << n;
        if (v == "AC1009") {
            EXPECT_GT(f.crc_checked, 5) << n;
        }
        auto g = groups(text);
        ASSERT_FALSE(g.empty()) << n;
        EXPECT_EQ(g.back().value, "EOF") << n;
    }
    EXPECT_GE(read, 39);  // 10 of Release 11/12, 9 of Release 10, 1 of Release 9, 9 of 2.6, 10 of 2.1
}

}  // namespace

namespace {

// Values that the tests of the files' own repositories state (their expected-value
// files), as groups of our text: file, section, entity index, group code (and which of
// its groups), value.
struct Expected {
    const char* file;
    const char* section;
    int entity;
    const char* kind;
    int code;
    int nth;
    double value;
};

const Expected kExpected[] = {
    {"cad-format-dwg-ac1009__entity-line-line3.dwg", "ENTITIES", 0, "LINE", 11, 0, 1},
    {"cad-format-dwg-ac1009__entity-line-line3.dwg", "ENTITIES", 0, "LINE", 1070, 0, 1},
    {"cad-format-dwg-ac1009__entity-line-line3.dwg", "ENTITIES", 0, "LINE", 1071, 0, 50},
    {"cad-format-dwg-ac1009__entity-text-text1.dwg", "ENTITIES", 0, "TEXT", 10, 0, 1},
    {"cad-format-dwg-ac1009__entity-text-text1.dwg", "ENTITIES", 0, "TEXT", 20, 0, 4},
    {"cad-format-dwg-ac1009__entity-text-text1.dwg", "ENTITIES", 0, "TEXT", 40, 0, 0.75},
    {"cad-format-dwg-ac1009__entity-text-text1.dwg", "ENTITIES", 0, "TEXT", 72, 0, 3},
    {"cad-format-dwg-ac1009__entity-text-text1.dwg", "ENTITIES", 0, "TEXT", 11, 0, 3},
    {"cad-format-dwg-ac1009__entity-text-text1.dwg", "ENTITIES", 0, "TEXT", 21, 0, 4},
    {"cad-format-dwg-ac1009__entity-shape-shape1.dwg", "ENTITIES", 0, "SHAPE", 10, 0, 1},
    {"cad-format-dwg-ac1009__entity-shape-shape1.dwg", "ENTITIES", 0, "SHAPE", 20, 0, 2},
    {"cad-format-dwg-ac1009__entity-shape-shape1.dwg", "ENTITIES", 0, "SHAPE", 40, 0, 1},
    {"cad-format-dwg-ac1009__entity-polyline-pl1.dwg", "ENTITIES", 0, "POLYLINE", 70, 0, 4},  // spline-fit
    {"cad-format-dwg-ac1009__entity-polyline-pl1.dwg", "ENTITIES", 0, "POLYLINE", 75, 0, 6},  // cubic
    {"cad-format-dwg-ac1009__entity-insert-insert2.dwg", "ENTITIES", 0, "INSERT", 1070, 0, 1},
    {"cad-format-dwg-ac1009__entity-dim-aligned-dim1.dwg", "ENTITIES", 0, "DIMENSION", 10, 0, 8},
    {"cad-format-dwg-ac1009__entity-dim-aligned-dim1.dwg", "ENTITIES", 0, "DIMENSION", 11, 0, 7.5},
    {"cad-format-dwg-ac1009__entity-dim-aligned-dim1.dwg", "ENTITIES", 0, "DIMENSION", 21, 0, 8.5},
    {"cad-format-dwg-ac1009__entity-dim-aligned-dim1.dwg", "ENTITIES", 0, "DIMENSION", 70, 0, 1},
    {"cad-format-dwg-ac1009__entity-dim-aligned-dim1.dwg", "ENTITIES", 0, "DIMENSION", 13, 0, 6},
    {"cad-format-dwg-ac1009__entity-dim-aligned-dim1.dwg", "ENTITIES", 0, "DIMENSION", 24, 0, 7},
    {"cad-format-dwg-ac1006__entity-3dline-3dline1.dwg", "ENTITIES", 0, "3DLINE", 31, 0, 1},
    {"cad-format-dwg-ac1006__entity-3dface-3dface2.dwg", "ENTITIES", 0, "3DFACE", 12, 0, 2},
    {"cad-format-dwg-ac1006__entity-3dface-3dface2.dwg", "ENTITIES", 0, "3DFACE", 33, 0, 3},
    {"cad-format-dwg-ac1006__entity-dim-dim1.dwg", "ENTITIES", 1, "DIMENSION", 20, 0, -0.0969879154919123},
    {"cad-format-dwg-ac1006__entity-dim-dim1.dwg", "ENTITIES", 1, "DIMENSION", 11, 0, 1.9},
    {"cad-format-dwg-ac1006__entity-dim-dim1.dwg", "ENTITIES", 1, "DIMENSION", 34, 0, 1},
    {"cad-format-dwg-ac1006__entity-text-text1.dwg", "ENTITIES", 0, "TEXT", 40, 0, 0.2},
    {"cad-format-dwg-ac1006__entity-shape-shape1.dwg", "ENTITIES", 0, "SHAPE", 10, 0, 5},
    {"cad-format-dwg-ac1003__entity-arc-arc2.dwg", "ENTITIES", 0, "ARC", 10, 0, -0.0839514779065636},
    {"cad-format-dwg-ac1003__entity-arc-arc2.dwg", "ENTITIES", 0, "ARC", 40, 0, 3.08509393191273},
    {"cad-format-dwg-ac1003__entity-arc-arc2.dwg", "ENTITIES", 0, "ARC", 50, 0, 4.7396043080545 * 180 / M_PI},
    {"cad-format-dwg-ac1003__entity-arc-arc2.dwg", "ENTITIES", 0, "ARC", 51, 0, 0.611651371825311 * 180 / M_PI},
    {"cad-format-dwg-ac1003__entity-3dface-3dface3.dwg", "ENTITIES", 0, "3DFACE", 30, 0, 1},
    {"cad-format-dwg-ac1003__entity-3dface-3dface3.dwg", "ENTITIES", 0, "3DFACE", 33, 0, 4},
    {"cad-format-dwg-ac1003__entity-attdef-attdef2.dwg", "ENTITIES", 0, "ATTDEF", 40, 0, 1.2345},
    {"cad-format-dwg-ac1003__entity-attdef-attdef2.dwg", "ENTITIES", 0, "ATTDEF", 50, 0, 135},
    {"cad-format-dwg-ac1003__entity-attdef-attdef2.dwg", "ENTITIES", 0, "ATTDEF", 41, 0, 2},
    {"cad-format-dwg-ac1003__entity-attdef-attdef2.dwg", "ENTITIES", 0, "ATTDEF", 51, 0, 30},
    {"cad-format-dwg-ac1003__entity-attdef-attdef2.dwg", "ENTITIES", 0, "ATTDEF", 71, 0, 6},  // backwards, upside down
    {"cad-format-dwg-ac1003__header-drawing-drawing.dwg", "ENTITIES", 0, "LINE", 21, 0, 4},
    {"cad-format-dwg-ac1003__header-table_block_items-block3.dwg", "BLOCKS", 4, "LINE", 11, 0, 2},
};

}  // namespace

TEST(DwgSamples, ValuesTheirRepositoriesState) {
    std::string dir = vtest::samples_dir();
    if (dir.empty()) GTEST_SKIP() << "VORANDEL_SAMPLES is not set";
    for (const Expected& x : kExpected) {
        std::string file = vtest::readfile(dir + "/dwg/" + x.file);
        ASSERT_FALSE(file.empty()) << x.file;
        auto g = groups(drawing_to_dxf(bytes(file)));
        auto ents = section(g, x.section);
        ASSERT_LT(static_cast<std::size_t>(x.entity), ents.size()) << x.file;
        EXPECT_EQ(ents[static_cast<std::size_t>(x.entity)].first, x.kind) << x.file;
        EXPECT_NEAR(num(ents[static_cast<std::size_t>(x.entity)].second, x.code, x.nth), x.value,
                    1e-12 * std::max(1.0, std::fabs(x.value)))
            << x.file << " group " << x.code;
    }
    // The header values of the same files.
    auto head = [&](const char* file) { return groups(drawing_to_dxf(bytes(vtest::readfile(dir + "/dwg/" + file)))); };
    EXPECT_EQ(header_value(head("cad-format-dwg-ac1009__header-tree_depth-td1.dwg"), "$DIMSTYLE", 2), "STANDARD");
    EXPECT_EQ(header_value(head("cad-format-dwg-ac1009__blank.dwg"), "$ANGBASE", 50), "0.0");
    EXPECT_EQ(header_value(head("cad-format-dwg-ac1009__entity-line-line3.dwg"), "$CELTYPE", 6), "DOT");
    EXPECT_EQ(header_value(head("cad-format-dwg-ac1003__header-text_style_index-ts3.dwg"), "$TEXTSTYLE", 7), "ITALIC");
}

namespace {

// The header variables of the grammar's field names, as DXF variables and group codes.
struct HeaderName {
    const char* field;
    const char* var;
    int code;
    bool degrees;  // the field is in radians, the DXF in degrees
};

const HeaderName kHeaderNames[] = {
    {"angle_base", "$ANGBASE", 50, true}, {"angle_direction", "$ANGDIR", 70, false},
    {"angular_precision", "$AUPREC", 70, false}, {"att_visibility", "$ATTMODE", 70, false},
    {"attdia", "$ATTDIA", 70, false}, {"attreq", "$ATTREQ", 70, false}, {"axis", "$AXISMODE", 70, false},
    {"axis_value->x", "$AXISUNIT", 10, false}, {"axis_value->y", "$AXISUNIT", 20, false},
    {"blip", "$BLIPMODE", 70, false}, {"chamfera", "$CHAMFERA", 40, false}, {"chamferb", "$CHAMFERB", 40, false},
    {"coordinates", "$COORDS", 70, false}, {"current_color", "$CECOLOR", 62, false},
    {"dim_alternate_units", "$DIMALT", 70, false}, {"dim_alternate_units_decimal_places", "$DIMALTD", 70, false},
    {"dim_alternate_units_multiplier", "$DIMALTF", 40, false}, {"dim_arrowhead_size", "$DIMASZ", 40, false},
    {"dim_arrowhead_blocks_control", "$DIMSAH", 70, false}, {"dim_arrowhead_suppress", "$DIMSOXD", 70, false},
    {"dim_associative", "$DIMASO", 70, false}, {"dim_baseline_spacing", "$DIMDLI", 40, false},
    {"dim_center_mark_control", "$DIMCEN", 40, false}, {"dim_extension_line_extend", "$DIMEXE", 40, false},
    {"dim_extension_line_extend2", "$DIMDLE", 40, false},
    {"dim_extension_line_first_suppress", "$DIMSE1", 70, false},
    {"dim_extension_line_offset", "$DIMEXO", 40, false},
    {"dim_extension_line_second_suppress", "$DIMSE2", 70, false},
    {"dim_limits_default_text", "$DIMLIM", 70, false},
    {"dim_linear_measurements_scale_factor", "$DIMLFAC", 40, false},
    {"dim_maximum_tolerance_limit", "$DIMTP", 40, false}, {"dim_minimum_tolerance_limit", "$DIMTM", 40, false},
    {"dim_oblique_stroke_size", "$DIMTSZ", 40, false}, {"dim_rounding", "$DIMRND", 40, false},
    {"dim_scale", "$DIMSCALE", 40, false}, {"dim_sho", "$DIMSHO", 70, false},
    {"dim_suppression_of_zeros", "$DIMZIN", 70, false}, {"dim_supression_of_zeros", "$DIMZIN", 70, false},
    {"dim_text_between_ext_lines", "$DIMTIX", 70, false},
    {"dim_text_ext_inside_line_position", "$DIMTIH", 70, false},
    {"dim_text_ext_outside_line_position", "$DIMTOH", 70, false}, {"dim_text_height", "$DIMTXT", 40, false},
    {"dim_text_vertical_position", "$DIMTAD", 70, false},
    {"dim_text_vertical_position_size", "$DIMTVP", 40, false}, {"dim_tofl", "$DIMTOFL", 70, false},
    {"dim_tolerances", "$DIMTOL", 70, false}, {"drag", "$DRAGMODE", 70, false},
    {"drawing_first->x", "$EXTMIN", 10, false}, {"drawing_first->y", "$EXTMIN", 20, false},
    {"drawing_first->z", "$EXTMIN", 30, false}, {"drawing_second->x", "$EXTMAX", 10, false},
    {"drawing_second->y", "$EXTMAX", 20, false}, {"drawing_second->z", "$EXTMAX", 30, false},
    {"elevation", "$ELEVATION", 40, false}, {"fill", "$FILLMODE", 70, false},
    {"fillet_radius", "$FILLETRAD", 40, false}, {"flatland", "$FLATLAND", 70, false},
    {"handling", "$HANDLING", 70, false}, {"insertion_base->x", "$INSBASE", 10, false},
    {"insertion_base->y", "$INSBASE", 20, false}, {"insertion_base->z", "$INSBASE", 30, false},
    {"limits_check", "$LIMCHECK", 70, false}, {"limits_max->x", "$LIMMAX", 10, false},
    {"limits_max->y", "$LIMMAX", 20, false}, {"limits_min->x", "$LIMMIN", 10, false},
    {"limits_min->y", "$LIMMIN", 20, false}, {"linear_units_format", "$LUNITS", 70, false},
    {"linear_units_precision", "$LUPREC", 70, false}, {"linetype_scale", "$LTSCALE", 40, false},
    {"mirror_text", "$MIRRTEXT", 70, false}, {"ortho", "$ORTHOMODE", 70, false}, {"osnap", "$OSMODE", 70, false},
    {"plinegen", "$PLINEGEN", 70, false}, {"point_mode", "$PDMODE", 70, false},
    {"point_size", "$PDSIZE", 40, false}, {"polyline_width", "$PLINEWID", 40, false},
    {"psltscale", "$PSLTSCALE", 70, false}, {"qtext", "$QTEXTMODE", 70, false}, {"regen", "$REGENMODE", 70, false},
    {"sketch_increment", "$SKETCHINC", 40, false}, {"sketch_type", "$SKPOLY", 70, false},
    {"spline_frame", "$SPLFRAME", 70, false}, {"spline_segs", "$SPLINESEGS", 70, false},
    {"spline_type", "$SPLINETYPE", 70, false}, {"surftype", "$SURFTYPE", 70, false},
    {"text_size", "$TEXTSIZE", 40, false}, {"thickness", "$THICKNESS", 40, false},
    {"trace_width", "$TRACEWID", 40, false}, {"units_for_angles", "$AUNITS", 70, false},
    {"ucs_origin_point->x", "$UCSORG", 10, false}, {"ucs_origin_point->y", "$UCSORG", 20, false},
    {"ucs_origin_point->z", "$UCSORG", 30, false}, {"ucs_x_dir->x", "$UCSXDIR", 10, false},
    {"ucs_x_dir->y", "$UCSXDIR", 20, false}, {"ucs_x_dir->z", "$UCSXDIR", 30, false},
    {"ucs_y_dir->x", "$UCSYDIR", 10, false}, {"ucs_y_dir->y", "$UCSYDIR", 20, false},
    {"ucs_y_dir->z", "$UCSYDIR", 30, false}, {"user_integer_1", "$USERI1", 70, false},
    {"user_integer_2", "$USERI2", 70, false}, {"user_integer_3", "$USERI3", 70, false},
    {"user_integer_4", "$USERI4", 70, false}, {"user_integer_5", "$USERI5", 70, false},
    {"user_real_1", "$USERR1", 40, false}, {"user_real_2", "$USERR2", 40, false},
    {"user_real_3", "$USERR3", 40, false}, {"user_real_4", "$USERR4", 40, false},
    {"user_real_5", "$USERR5", 40, false}, {"user_timer", "$USRTIMER", 70, false},
    {"world_view", "$WORLDVIEW", 70, false}, {"tile_mode", "$TILEMODE", 70, false},
    {"max_actvp", "$MAXACTVP", 70, false}, {"dim_gap", "$DIMGAP", 40, false},
    {"view_size", "$VIEWSIZE", 40, false}, {"view_ctrl->x", "$VIEWCTR", 10, false},
    {"view_ctrl->y", "$VIEWCTR", 20, false}, {"snap", "$SNAPMODE", 70, false},
    {"snap_resolution->x", "$SNAPUNIT", 10, false}, {"snap_resolution->y", "$SNAPUNIT", 20, false},
    {"snap_base->x", "$SNAPBASE", 10, false}, {"snap_base->y", "$SNAPBASE", 20, false},
    {"snap_angle", "$SNAPANG", 50, true}, {"snap_style", "$SNAPSTYLE", 70, false},
    {"snap_iso_pair", "$SNAPISOPAIR", 70, false}, {"grid", "$GRIDMODE", 70, false},
    {"grid_unit->x", "$GRIDUNIT", 10, false}, {"grid_unit->y", "$GRIDUNIT", 20, false},
    {"view_dir->x", "$VIEWDIR", 10, false}, {"view_dir->y", "$VIEWDIR", 20, false},
    {"view_dir->z", "$VIEWDIR", 30, false},
};

}  // namespace

// The header values the grammar's own tests state for the empty drawings of Release 10
// and 12 (their expected-value files, read as they are), found in our HEADER section.
TEST(DwgSamples, HeaderValuesOfTheEmptyDrawings) {
    std::string dir = vtest::samples_dir();
    if (dir.empty()) GTEST_SKIP() << "VORANDEL_SAMPLES is not set";
    int checked = 0;
    for (const char* rel : {"ac1009", "ac1006", "ac1004", "ac1003"}) {
        auto g = groups(drawing_to_dxf(bytes(vtest::readfile(dir + "/dwg/cad-format-dwg-" + rel + "__blank.dwg"))));
        std::string edir = dir + "/dwg/cad-format-dwg-" + rel + "-expected";
        DIR* d = opendir(edir.c_str());
        ASSERT_NE(d, nullptr);
        while (dirent* e = readdir(d)) {
            std::string t = vtest::readfile(edir + "/" + e->d_name);
            // Statements about BLANK.DWG: from its from_file up to the next file named.
            std::size_t at = 0;
            std::string current;
            while (true) {
                std::size_t f = t.find("->file('", at);
                std::size_t s = t.find("is($obj->header->variables->", at);
                if (s == std::string::npos) break;
                if (f != std::string::npos && f < s) {
                    std::size_t q = t.find('\'', f + 8);
                    current = t.substr(f + 8, q - f - 8);
                    at = q;
                    continue;
                }
                std::size_t nb = s + 28, comma = t.find(", ", nb);
                std::string field = t.substr(nb, comma - nb);
                std::size_t vend = t.find(',', comma + 2);
                std::string value = t.substr(comma + 2, vend - comma - 2);
                at = vend;
                if (current != "BLANK.DWG") continue;
                if (!value.empty() && value.front() == '\'') value = value.substr(1, value.size() - 2);
                char* endp = nullptr;
                double want = std::strtod(value.c_str(), &endp);
                if (value.empty() || *endp) continue;  // not a number
                for (const HeaderName& h : kHeaderNames) {
                    if (field != h.field) continue;
                    std::string got = header_value(g, h.var, h.code);
                    // What the writer of the release leaves out of its DXF.
                    const std::string view = " $VIEWSIZE $VIEWCTR $SNAPMODE $SNAPUNIT $SNAPBASE $SNAPANG $SNAPSTYLE"
                                             " $SNAPISOPAIR $GRIDMODE $GRIDUNIT $VIEWDIR ";
                    const std::string r = rel;
                    const std::string notin = r == "ac1009"   ? " $AXISMODE $AXISUNIT $FLATLAND" + view
                                              : r == "ac1006" ? " $PSLTSCALE $PLINEGEN" + view
                                                              : " $PSLTSCALE $PLINEGEN ";
                    // ... and before Release 10 every z but the view direction's.
                    const bool flatz = (r == "ac1004" || r == "ac1003") && h.code == 30 &&
                                       std::string(h.var) != "$VIEWDIR";
                    if (flatz || notin.find(std::string(" ") + h.var + " ") != std::string::npos) {
                        EXPECT_EQ(got, "<none>") << rel << " " << h.var;
                        break;
                    }
                    ASSERT_NE(got, "<none>") << rel << " " << h.var;
                    double v = std::stod(got);
                    if (h.degrees) want *= 180 / M_PI;
                    EXPECT_NEAR(v, want, 1e-9 * std::max(1.0, std::fabs(want))) << rel << " " << field;
                    ++checked;
                }
            }
        }
        closedir(d);
    }
    EXPECT_GT(checked, 150);
}

// The drawing files whose DXF, written by the release that wrote the drawing, lies beside
// them: our text equals it group by group. That writer wrote numbers with six decimals
// (7.378144 for 7.378144329896906), so numbers are compared within 1e-6; texts byte for
// byte. Where these files keep $CHAMFERA and $CHAMFERB is not known: those two variables
// of the DXF are the only groups we do not give.
TEST(DwgSamples, TextEqualsTheDxfOfTheSameDrawing) {
    std::string dir = vtest::samples_dir();
    if (dir.empty()) GTEST_SKIP() << "VORANDEL_SAMPLES is not set";
    int pairs = 0;
    for (const char* base : {"cad-format-dwg-ac2_10__table-linetype-lt1", "cad-format-dwg-ac2_10__table-linetype-lt2",
                             "cad-format-dwg-ac2_10__table-linetype-lt3"}) {
        std::string dwg = vtest::readfile(dir + "/dwg/" + base + ".dwg");
        std::string dxf = vtest::readfile(dir + "/dwg/" + base + ".dxf");
        ASSERT_FALSE(dwg.empty() || dxf.empty()) << base;
        Findings f;
        auto ours = groups(drawing_to_dxf(bytes(dwg), &f));
        if (!dxf.empty() && dxf.back() == '\x1A') dxf.pop_back();  // the DOS end of file
        auto theirs = groups(dxf);
        EXPECT_FALSE(f.damaged) << base << ": " << f.problem;
        // Their groups without the two variables.
        std::vector<Group> want;
        for (std::size_t i = 0; i < theirs.size(); ++i) {
            if (theirs[i].code == 9 && (theirs[i].value == "$CHAMFERA" || theirs[i].value == "$CHAMFERB")) {
                ++i;  // and its value
                continue;
            }
            want.push_back(theirs[i]);
        }
        ASSERT_EQ(ours.size(), want.size()) << base;
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(ours[i].code, want[i].code) << base << " group " << i;
            const int c = want[i].code;
            if ((c >= 10 && c < 60) || (c >= 140 && c < 148) || (c >= 210 && c < 240)) {
                double a = std::stod(ours[i].value), b = std::stod(want[i].value);
                EXPECT_NEAR(a, b, 1e-6 * std::max(1.0, std::fabs(b))) << base << " group " << i;
            } else if (c >= 60 && c < 80) {
                EXPECT_EQ(std::stol(ours[i].value), std::stol(want[i].value)) << base << " group " << i;
                EXPECT_EQ(ours[i].value.size(), 6u) << base << " group " << i;
            } else {
                EXPECT_EQ(ours[i].value, want[i].value) << base << " group " << i;
            }
        }
        ++pairs;
    }
    EXPECT_EQ(pairs, 3);
}
