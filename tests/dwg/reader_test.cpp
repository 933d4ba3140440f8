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
    std::string s = fixture("complex_ac1009.dwg");
    s[0x6CF + 8] = static_cast<char>(s[0x6CF + 8] ^ 0x01);  // the point's x, under its CRC
    Findings f;
    auto g = groups(drawing_to_dxf(bytes(s), &f));
    EXPECT_EQ(f.crc_failed, 1);
    EXPECT_FALSE(f.damaged);
    EXPECT_EQ(section(g, "ENTITIES").size(), 18u);
}

// The real drawings: every drawing file of Release 10 to 12 read whole, every CRC passing.
TEST(DwgSamples, EveryRelease10To12DrawingReads) {
    std::string dir = vtest::samples_dir();
    if (dir.empty()) GTEST_SKIP() << "VORANDEL_SAMPLES is not set";
    dir += "/dwg";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".dwg") names.push_back(n);
    }
    closedir(d);
    int read = 0;
    for (const std::string& n : names) {
        std::string file = vtest::readfile(dir + "/" + n);
        std::string v = file.substr(0, 6);
        if (v != "AC1009" && v != "AC1006") continue;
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
    EXPECT_GE(read, 19);
}

}  // namespace
