// The command line, run as the built program in a scratch directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "dwg/dwg.h"
#include "shell/cmdline.h"
#include "support/testsupport.h"

using vtest::exists;
using vtest::readfile;
using vtest::run_vorandel;
using vtest::ScratchDir;
using vtest::writefile;

namespace {

const std::string kBanner = "\n   VORANDEL R12\n";
// The line feeds are bare and the version is AC1009, so a conversion shows in the line ends and,
// for codes 1 to 4, in the version.
const std::string kSmall =
    "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n"
    "  0\nLINE\n  8\n0\n  0\nENDSEC\n  0\nEOF\n";

// Each progress line begins with a line end and leaves its own line open, so the caller has to add
// the final one.
std::string progress(const std::string& name) {
    return "\n" + name + " - Processing HEADERS.....\n" + name + " - Procesing ENTITIES.....";
}

}  // namespace

TEST(Cmdline, ConversionCodeAndDollarRule) {
    using vorandel::shell::conversioncode;
    EXPECT_EQ(conversioncode("4"), 4);
    EXPECT_EQ(conversioncode("  +2"), 2);
    // Reading stops at the first character that is no digit, so 2X counts as 2, while X has no
    // digit at all and gives 0, which is no valid code.
    EXPECT_EQ(conversioncode("2X"), 2);
    EXPECT_EQ(conversioncode("X"), 0);
    EXPECT_EQ(conversioncode("-1"), -1);
    // 4294967297 is 2^32 + 1: cut to 32 bits it would be 1, a valid code. Values out of range stop
    // at the limits of int instead.
    EXPECT_EQ(conversioncode("4294967297"), INT_MAX);  // never wrapped into 1..4
    EXPECT_EQ(conversioncode("-4294967297"), INT_MIN);
    using vorandel::shell::dollarname;
    EXPECT_EQ(dollarname("PLAN"), "PLAN$");
    EXPECT_EQ(dollarname("DRAWING"), "DRAWING$");
    // The dollar sign must fit into eight characters: DRAWING has seven and gains one, while
    // DRAWING1 and SITEPLAN have eight and lose their last one to it.
    EXPECT_EQ(dollarname("DRAWING1"), "DRAWING$");
    EXPECT_EQ(dollarname("SITEPLAN"), "SITEPLA$");
}

TEST(Cmdline, ArgumentErrors) {
    ScratchDir dir;
    const std::string count = kBanner +
                              "\nERROR : Illegal number of parameters - Please see manual\n"
                              "VORANDEL <conversion code> <input file name>\n";
    const std::string code = kBanner +
                             "\nERROR : Illegal conversion code\nConversion code:\n"
                             "   1   To convert back to 2.5  (Release 7 June 1986)\n"
                             "   2   To convert back to 2.6  (Release 8 April 1987)\n"
                             "   3   To convert back to 9.0  (Release 9 September 1987)\n"
                             "   4   To convert back to 10.0 (Release 10)\n"
                             "   5   To convert back to 12   (Release 12)\n";
    // 4294967300 is 2^32 + 4, so a wrapped code would pass as 4. DRAWING$ has eight characters,
    // and replacing the last by the dollar sign gives the same name back, so input and output
    // would be one file.
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"4"}, count},
        {{"4", "plan", "extra"}, count},
        {{"0", "plan"}, code},
        {{"6", "plan"}, code},
        {{"-1", "plan"}, code},
        {{"X", "plan"}, code},
        {{"4294967300", "plan"}, code},
        {{"4", "../plan"}, kBanner + "\nERROR : Illegal input file name ../plan\n"},
        {{"4", "plan.dxf"}, kBanner + "\nERROR : Illegal input file name plan.dxf\n"},
        {{"4", "toolongname"}, kBanner + "\nERROR : Illegal input file name toolongname\n"},
        {{"4", ""}, kBanner + "\nERROR : Illegal input file name \n"},
        {{"4", "drawing$"}, kBanner + "\nERROR : Output file DRAWING$.DXF would replace the input file\n"},
        {{"4", "plan"}, kBanner + "\nERROR : Input DXF file PLAN.DXF not found in directory\n"},
    };
    for (const auto& c : cases) {
        auto r = run_vorandel(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
    EXPECT_FALSE(exists("PLAN$.DXF"));
}

TEST(Cmdline, TranslatesAndReplacesOutput) {
    ScratchDir dir;
    writefile("plan.dxf", kSmall);  // found ignoring case
    writefile("PLAN$.DXF", "old output, replaced");
    // Every pass writes the same PLAN$.DXF, so the exact comparison also shows that nothing of the
    // previous contents stays.
    for (const char* code : {"1", "2X", "3", "4", "5"}) {
        auto r = run_vorandel({code, "plan"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kBanner + progress("PLAN.DXF") + "\n");  // the last line ended for the shell
        const char* marker[] = {"AC1002", "AC1003", "AC1004", "AC1006", "AC1009"};
        // The first character alone picks the marker: for 2X it is '2' - '0' = 2, so marker[1],
        // AC1003. A code added to the list must start with its digit from 1 to 5.
        int target = code[0] - '0';
        std::string expected =
            "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\n" + std::string(marker[target - 1]) +
            "\r\n  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n  8\r\n0\r\n  0\r\nENDSEC\r\n"
            "  0\r\nEOF\r\n";
        EXPECT_EQ(readfile("PLAN$.DXF"), expected) << code;
    }
    EXPECT_EQ(readfile("plan.dxf"), kSmall);
    EXPECT_FALSE(exists("VORANDEL.LOG"));

    // DRAWING1 and DRAWING2 both write DRAWING$.DXF; the second replaces the first.
    writefile("DRAWING1.DXF", kSmall);
    writefile("DRAWING2.DXF", "  0\nSECTION\n  2\nOTHER\n  0\nENDSEC\n  0\nEOF\n");
    EXPECT_EQ(run_vorandel({"4", "drawing1"}).status, 0);
    EXPECT_EQ(run_vorandel({"4", "DRAWING2"}).status, 0);
    EXPECT_EQ(readfile("DRAWING$.DXF"), "  0\r\nSECTION\r\n  2\r\nOTHER\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
}

TEST(Cmdline, TruncatedInputEndsWithTwo) {
    ScratchDir dir;
    writefile("CUT.DXF", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n");
    auto r = run_vorandel({"4", "cut"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, kBanner + "\nCUT.DXF - Procesing ENTITIES.....\nERROR : Unexpected end in DXF file\n");
    // The input stops after group code 8, before its value. What was converted up to there is
    // kept: the lone 8, then an ENDSEC without a line end, and no EOF.
    EXPECT_EQ(readfile("CUT$.DXF"), "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n  8\r\nENDSEC");
}

TEST(Cmdline, FilesThatAreNotFilesAndOutputFailures) {
    ScratchDir dir;
    mkdir("DIR.DXF", 0755);
    auto r = run_vorandel({"4", "dir"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "\nERROR : Input DXF file DIR.DXF not found in directory\n");

    writefile("OUTDIR.DXF", kSmall);
    // A directory of that name cannot be opened for writing even by root, so the failure does not
    // depend on file permissions.
    mkdir("OUTDIR$.DXF", 0755);
    r = run_vorandel({"4", "outdir"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "\nERROR : Cannot create output DXF file OUTDIR$.DXF\n");
}

// With no PLAN.DXF, a drawing file PLAN.DWG (any case) is read; the DXF is preferred
// when both are there; a drawing file of a newer release is refused before anything is
// written.
TEST(Cmdline, DrawingFiles) {
    ScratchDir dir;
    const std::string dwg = vtest::fixture("dwg/complex_ac1009.dwg");
    writefile("plan.dwg", dwg);
    vtest::RunResult r = run_vorandel({"3", "plan"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string out = readfile("PLAN$.DXF");
    EXPECT_NE(out.find("AC1004"), std::string::npos);
    // ATTRIB serves as the sign of the drawing file: kSmall has none, so its presence here and
    // absence further down tell which input was read.
    EXPECT_NE(out.find("ATTRIB"), std::string::npos);

    // Code 5 gives the drawing's own DXF, as the drawing-file reader presents it.
    r = run_vorandel({"5", "plan"});
    EXPECT_EQ(r.status, 0) << r.out;
    // The expected text comes from the program's own reader, so this checks that the command line
    // passes it on unchanged, not that the reader is right.
    EXPECT_EQ(readfile("PLAN$.DXF"),
              vorandel::dwg::drawing_to_dxf({reinterpret_cast<const unsigned char*>(dwg.data()), dwg.size()}));

    writefile("PLAN.DXF", kSmall);
    r = run_vorandel({"3", "PLAN"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readfile("PLAN$.DXF").find("ATTRIB"), std::string::npos);  // the DXF was read

    std::string newer = dwg;
    // A drawing file starts with its six-character version, and the new one has the same length,
    // so every later byte keeps its offset.
    newer.replace(0, 6, "AC1015");
    writefile("NEW.DWG", newer);
    r = run_vorandel({"4", "NEW"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nERROR : NEW.DWG is a drawing file of a release this program cannot read (AC1015)\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(exists("NEW$.DXF"));

    // The cut to 2304 bytes leaves the version at the start intact, so this ends with 2, not with
    // the 1 of a refused release.
    writefile("CUT.DWG", dwg.substr(0, 0x900));
    r = run_vorandel({"4", "CUT"});
    EXPECT_EQ(r.status, 2);

    // A file named .DWG that holds DXF text is read as the DXF it is.
    writefile("TXT.DWG", kSmall);
    r = run_vorandel({"4", "TXT"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(readfile("TXT$.DXF").find("AC1006"), std::string::npos);
}
