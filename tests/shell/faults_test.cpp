// Hostile and broken input through the built program: whatever comes in, it ends with
// its documented result, never a crash, and the input's bytes are never changed.
#include <gtest/gtest.h>

#include <random>

#include "support/testsupport.h"

using vtest::readfile;
using vtest::run_vorandel;
using vtest::ScratchDir;
using vtest::writefile;
using namespace std::string_literals;

namespace {

// The body must bring its own last line end, since the ENDSEC group follows it directly.
std::string section(const std::string& name, const std::string& body) {
    return "  0\nSECTION\n  2\n" + name + "\n" + body + "  0\nENDSEC\n";
}

// This expects text with bare line feeds: a CR LF already there would come out as CR CR LF.
std::string crlf(const std::string& lf) {
    std::string s;
    for (char c : lf) {
        if (c == '\n') s += '\r';
        s += c;
    }
    return s;
}

}  // namespace

TEST(Faults, HostileInputs) {
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::string random(1 << 20, '\0');
    for (char& c : random) c = static_cast<char>(rng());

    std::string polyheader = "  0\nPOLYLINE\n";
    for (int i = 0; i < 1000000; ++i) polyheader += " 40\n1.0\n";
    polyheader += " 70\n1\n  0\nSEQEND\n";

    const std::string huge_value(50u << 20, 'v');
    // The s suffix keeps the NUL bytes: as a plain literal, the string would end at the first of
    // them, right after the A.
    const std::string nul_drawing =
        section("ENTITIES", "  0\nLINE\n  8\nA\0B\n 10\n\0\0\n"s) + "  0\nEOF\n";
    struct Case {
        const char* name;
        std::string input;
        int status;           // exit code expected
        std::string output;   // expected output, or "" when only the status is checked
    } cases[] = {
        {"50 MB line", section("ENTITIES", "  0\nTEXT\n  1\n" + huge_value + "\n") + "  0\nEOF\n", 0,
         crlf(section("ENTITIES", "  0\nTEXT\n  1\n" + huge_value + "\n") + "  0\nEOF\n")},
        {"polyline header of a million groups", section("ENTITIES", polyheader) + "  0\nEOF\n", 0,
         crlf(section("ENTITIES", polyheader) + "  0\nEOF\n")},
        {"random bytes", random, -1, ""},
        {"nul bytes in values", nul_drawing, 0, crlf(nul_drawing)},
        {"only line ends", std::string(100000, '\n'), 2, ""},
        {"only carriage returns", std::string(100000, '\r'), 2, ""},
    };
    for (const auto& c : cases) {
        // A new directory for each case means that IN$.DXF cannot be left over from an earlier
        // one.
        ScratchDir dir;
        writefile("IN.DXF", c.input);
        auto r = run_vorandel({"3", "in"});
        // Random bytes may pass or break off, so -1 accepts both 0 and 2; status 1 still fails.
        if (c.status >= 0) {
            EXPECT_EQ(r.status, c.status) << c.name;
        } else {
            EXPECT_TRUE(r.status == 0 || r.status == 2) << c.name << " status " << r.status;
        }
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings, which run to
        // 50 MB here.
        EXPECT_TRUE(readfile("IN.DXF") == c.input) << c.name << ": the input changed";
        if (!c.output.empty()) {
            EXPECT_TRUE(readfile("IN$.DXF") == c.output) << c.name;
        }
    }
}
