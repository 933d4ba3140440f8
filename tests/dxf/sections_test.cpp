// The section driver and the HEADER and TABLES filters.
//
// Golden files: tests/fixtures/sections/<case>.dxf is translated for each target and
// compared with <case>.t<target>.out beside it. After a deliberate change, run the test
// with VORANDEL_REGEN=1 to rewrite the expected files, and read the change as a diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dxf/translate_helper.h"
#include "support/testsupport.h"

using namespace vorandel;
using vtest::crlf;
using vtest::lines;
using vtest::translate;

namespace {

// Frames the given lines as a HEADER section followed by EOF. The lines alternate group code and
// value, so they must come in pairs unless a test wants a broken group; an empty list gives a
// section with nothing in it.
std::string header(std::initializer_list<const char*> vars) {
    return lines({"  0", "SECTION", "  2", "HEADER"}) + lines(vars) + lines({"  0", "ENDSEC", "  0", "EOF"});
}

}  // namespace

TEST(Sections, GoldenFiles) {
    namespace fs = std::filesystem;
    bool regen = std::getenv("VORANDEL_REGEN") != nullptr;
    int cases = 0;
    for (auto& e : fs::directory_iterator(std::string(VORANDEL_FIXTURES) + "/sections")) {
        // The expected files share this directory and end in .out, so they are passed over here.
        if (e.path().extension() != ".dxf") continue;
        ++cases;
        std::string in = vtest::readfile(e.path().string());
        for (int target = 1; target <= 4; ++target) {
            // Only the last extension is dropped: a.dxf is compared with a.t1.out to a.t4.out.
            std::string expected_path =
                (e.path().parent_path() / e.path().stem()).string() + ".t" + std::to_string(target) + ".out";
            std::string got = translate(in, target).out;
            // Writing comes before the comparison, so while regenerating the next check reads back
            // what was just written. The checks on mixed line ends still compare separate
            // translations.
            if (regen) vtest::writefile(expected_path, got);
            EXPECT_EQ(got, vtest::readfile(expected_path)) << expected_path;
            // Neither the line ends of the input nor the reader's block size may show in the
            // output. Both phases are needed so that each line is met once with LF and once with
            // CR LF.
            for (int phase = 0; phase < 2; ++phase)
                for (std::size_t block : {std::size_t{64}, std::size_t{0}})
                    EXPECT_EQ(translate(vtest::alternate(in, phase), target, false, block).out, got)
                        << expected_path << " from mixed line ends, phase " << phase;
        }
    }
    // An empty fixture directory would otherwise pass without checking anything.
    EXPECT_GT(cases, 0);
}

TEST(Header, VersionMarkerPerTarget) {
    // Indexed by target - 1: target 1 expects AC1002 and target 4 expects AC1006, whatever marker
    // the input had.
    const char* markers[] = {"AC1002", "AC1003", "AC1004", "AC1006"};
    for (int target = 1; target <= 4; ++target) {
        auto r = translate(header({"  9", "$ACADVER", "  1", "AC1009", "  9", "$DWGNAME", "  1", "X"}), target);
        EXPECT_EQ(r.out, crlf(lines({"  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", markers[target - 1],
                                     "  9", "$DWGNAME", "  1", "X", "  0", "ENDSEC", "  0", "EOF"})));
    }
    // No $ACADVER, no marker added.
    auto r = translate(header({"  9", "$DWGNAME", "  1", "X"}), 2);
    // The common prefix AC100 covers all four markers, so one search is enough.
    EXPECT_EQ(r.out.find("AC100"), std::string::npos);
}

TEST(Header, RemovalListsByTarget) {
    // The highest target for which each variable is removed (0: never removed).
    struct Case {
        // The last names are cut short on purpose: $ACADVE and $EXT are beginnings of $ACADVER and
        // $EXTMIN and must be kept. $DIMBLK is kept too, although $DIMBLK1 is removed.
        const char* name;
        int removed_upto;
    } cases[] = {
        {"$PSLTSCALE", 4}, {"$UNITMODE", 4}, {"$EXTMIN", 4},  {"$TILEMODE", 4}, {"$DIMSTYLE", 4},
        {"$DIMBLK1", 3},   {"$USERI1", 3},   {"$WORLDVIEW", 3}, {"$HANDSEED", 3},
        {"$ATTDIA", 2},    {"$SPLINESEGS", 2},
        {"$DIMALT", 1},    {"$DIMALTF", 1},  {"$DIMAPOST", 1}, {"$DIMASO", 1}, {"$DIMALTQ", 1},
        {"$DIMBLK", 0},    {"$LIMMIN", 0},   {"$ACADVE", 0},   {"$EXT", 0},
    };
    for (const auto& c : cases)
        for (int target = 1; target <= 4; ++target) {
            auto r = translate(header({"  9", c.name, " 70", "1"}), target);
            bool removed = r.out.find(c.name) == std::string::npos;
            // With removed_upto 3, $HANDSEED must be missing for targets 1 to 3 and present for 4;
            // with 0 the right side is false for every target.
            EXPECT_EQ(removed, target <= c.removed_upto) << c.name << " target " << target;
        }
}

TEST(Header, EmptyAndTruncated) {
    // An empty HEADER section passes through with only its line ends changed.
    EXPECT_EQ(translate(header({}), 1).out, crlf(header({})));
    // The input stops between a code line and its value while $EXTMIN is being removed. The
    // variable's name stays out of the output, but the end-of-input report still writes the
    // pending code line and ENDSEC, without a final line end.
    auto r = translate(lines({"  0", "SECTION", "  2", "HEADER", "  9", "$EXTMIN", " 10"}), 4);
    EXPECT_EQ(r.out, crlf(lines({"  0", "SECTION", "  2", "HEADER"})) + " 10\r\nENDSEC");
    EXPECT_EQ(r.rep.eofs, 1);
}

TEST(Tables, RulesByTarget) {
    struct Case {
        // VIEWX goes the same way as VIEW, so a longer name that begins with a listed one is
        // removed too, while UC, shorter than UCS, is kept.
        const char* name;
        int removed_upto;
    } cases[] = {
        {"UCS", 3}, {"VPORT", 3}, {"DWGMGR", 3}, {"VIEW", 3}, {"VIEWX", 3},
        {"APPID", 4}, {"DIMSTYLE", 4}, {"LAYER", 0}, {"LTYPE", 0}, {"STYLE", 0}, {"UC", 0},
    };
    for (const auto& c : cases)
        for (int target = 1; target <= 4; ++target) {
            std::string in = lines({"  0", "SECTION", "  2", "TABLES", "  0", "TABLE", "  2"}) + c.name +
                             "\n" + lines({" 70", "0", "  0", "ENDTAB", "  0", "ENDSEC", "  0", "EOF"});
            auto r = translate(in, target);
            // The line end in the search text matters: the section name TABLES has an S before it
            // and does not match, so only the line that opens a table is found.
            bool removed = r.out.find("TABLE\r\n") == std::string::npos;
            EXPECT_EQ(removed, target <= c.removed_upto) << c.name << " target " << target;
            // Removal takes the whole table from its TABLE group to its ENDTAB group, both
            // included, and leaves the section around it standing.
            std::string kept = removed ? lines({"  0", "SECTION", "  2", "TABLES", "  0", "ENDSEC", "  0", "EOF"}) : in;
            EXPECT_EQ(r.out, crlf(kept));
        }
}

TEST(Tables, EndOfTableByValueAlone) {
    // A group of any code whose value begins with ENDTAB ends the table.
    std::string in = lines({"  0", "SECTION", "  2", "TABLES", "  0", "TABLE", "  2", "LAYER", "  2", "ENDTABLE",
                            "  0", "TABLE", "  2", "APPID", "  0", "ENDTAB", "  0", "ENDSEC", "  0", "EOF"});
    // APPID is removed for target 4, which shows that ENDTABLE under code 2 really closed LAYER:
    // the following TABLE group is seen as the start of a new table.
    auto r = translate(in, 4);
    EXPECT_EQ(r.out, crlf(lines({"  0", "SECTION", "  2", "TABLES", "  0", "TABLE", "  2", "LAYER", "  2",
                                 "ENDTABLE", "  0", "ENDSEC", "  0", "EOF"})));
}

TEST(Sections, DriverRules) {
    // Progress messages name the input, once per section filtered; a section twice is
    // filtered twice; an unknown section is copied; EOF with another code is copied.
    std::string in = lines({"999", "leading comment", "  0", "SECTION", "  2", "ENTITIES", "  0", "ENDSEC", "  0",
                            "SECTION", "  2", "ENTITIES", "  0", "ENDSEC", "  0", "SECTION", "  2", "CLASSES", "  1",
                            "EOF", "  0", "ENDSEC", "  0", "EOFX", "  0", "TRAILING"});
    // CLASSES is copied without a message, and its group with code 1 and value EOF does not stop
    // the driver. EOFX under code 0 does: it is written, and TRAILING after it is not. The leading
    // comment is left out.
    auto r = translate(in, 4);
    EXPECT_EQ(r.rep.messages, (std::vector<std::string>{"TEST.DXF - Procesing ENTITIES.....",
                                                         "TEST.DXF - Procesing ENTITIES....."}));
    EXPECT_EQ(r.out, crlf(lines({"  0", "SECTION", "  2", "ENTITIES", "  0", "ENDSEC", "  0", "SECTION", "  2",
                                 "ENTITIES", "  0", "ENDSEC", "  0", "SECTION", "  2", "CLASSES", "  1", "EOF", "  0",
                                 "ENDSEC", "  0", "EOFX"})));
    // Stopping at an EOF group is a normal end, so no end-of-input report is made even though
    // input remains.
    EXPECT_EQ(r.rep.eofs, 0);

    // The other three filters announce themselves in the order of the sections. The HEADER section
    // is named HEADERS in its message.
    auto all = translate(lines({"  0", "SECTION", "  2", "HEADER", "  0", "ENDSEC", "  0", "SECTION", "  2",
                                "TABLES", "  0", "ENDSEC", "  0", "SECTION", "  2", "BLOCKS", "  0", "ENDSEC", "  0",
                                "EOF"}),
                         1);
    EXPECT_EQ(all.rep.messages,
              (std::vector<std::string>{"TEST.DXF - Processing HEADERS.....", "TEST.DXF - Processing TABLES.....",
                                        "TEST.DXF - Processing BLOCKS....."}));
}

TEST(Sections, MissingEofGroup) {
    std::string in = lines({"  0", "SECTION", "  2", "ENTITIES", "  0", "ENDSEC"});
    auto r = translate(in, 4);
    // The last group was complete, so the report writes that group's code line again, followed by
    // ENDSEC without a line end.
    EXPECT_EQ(r.out, crlf(in) + "  0\r\nENDSEC");
    EXPECT_EQ(r.rep.eofs, 1);
}
