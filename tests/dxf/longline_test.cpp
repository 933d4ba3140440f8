// Lines past the reader's bound are held in a temporary file, not in memory: the
// translation must be the one of the same lines held in memory, byte for byte.
//
// The bound is made small here (the reader's smallest, 32 bytes) with small blocks, so
// that long lines turn up wherever a filter reads, keeps, holds back or drops a group.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dxf/report.h"
#include "dxf/translate.h"
#include "dxf/translate_helper.h"
#include "support/testsupport.h"

using namespace vorandel;

namespace {

struct Translation {
    dxf::MemoryTranslation m;
    std::string report;
};

Translation run(const std::string& input, int target, bool deleted, std::size_t block, std::size_t longline,
        int turbo = 1) {
    dxf::MemoryOptions options;
    options.deleted = deleted;
    options.block = block;
    options.longline = longline;
    options.opts.turbo = turbo;
    options.opts.logfile = 1;  // the end-of-input report's line number goes to the log
    vtest::RecordingReporter rep;
    options.reporter = &rep;
    Translation r{dxf::translate_memory(input, target, options), {}};
    r.report = dxf::reportline("T.DXF", r.m.result.report, dxf::releasename(target)) + "|" + rep.log + "|" +
               std::to_string(rep.eofs) + "|" + std::to_string(rep.messages.size());
    return r;
}

// The translation with the bound at `longline` against the one with every line in memory.
void expect_as_in_memory(const std::string& input, const std::string& what, std::size_t block,
                         std::size_t longline, bool turbooff = false) {
    for (int target = 1; target <= 5; ++target)
        for (bool deleted : {true, false})
            for (int turbo : turbooff ? std::vector<int>{1, 0} : std::vector<int>{1}) {
                const Translation memory = run(input, target, deleted, block, 0, turbo);
                const Translation spilled = run(input, target, deleted, block, longline, turbo);
                const std::string where = what + " target " + std::to_string(target) + (deleted ? " del" : "") +
                                          (turbo ? "" : " echoed");
                EXPECT_EQ(spilled.m.out, memory.m.out) << where;
                EXPECT_EQ(spilled.m.deleted, memory.m.deleted) << where;
                EXPECT_EQ(spilled.m.result.lines, memory.m.result.lines) << where;
                EXPECT_EQ(spilled.m.result.eofreports, memory.m.result.eofreports) << where;
                EXPECT_EQ(spilled.report, memory.report) << where;
            }
}

// A drawing with a long line (`x`, a few thousand bytes) in every place a filter treats a
// group its own way: a header variable kept and one removed (for 2.5), a table record, the
// TABLES look-ahead of a table kept and of one removed (for 9.0 and older), a TEXT's value,
// extended data (dropped for 10.0 and older), a comment, an entity type (a VIEWPORT's, whose
// entity is removed for 2.6 and older and named in the report), a whole entity removed
// (3DFACE for 2.5), a removed 3D polyline (9.0 and older) and a kept one's header and vertex, a vertex
// whose flags are a long number (8: removed for 2.6 and older) and a long code line.
std::string drawing(const std::string& x) {
    const std::string digits = std::string(3000, '0') + "8";
    const std::string code8 = std::string(3000, ' ') + "  8";
    return vtest::lines({"  0", "SECTION", "  2", "HEADER", "  9", "$ACADVER", "  1", "AC1009", "  9", "$MENU", "  1"}) +
           x + "\n" + vtest::lines({"  9", "$DIMALT", " 70"}) + digits + "\n" +
           vtest::lines({"  0", "ENDSEC", "  0", "SECTION", "  2", "TABLES", "  0", "TABLE", "  2"}) + "LAYER" + x +
           "\n" + vtest::lines({" 70", "1", "  0", "LAYER", "  2"}) + x + "\n" +
           vtest::lines({" 70", "0", " 62", "7", "  6", "CONTINUOUS", "  0", "ENDTAB", "  0", "TABLE", "  2"}) +
           "VPORT" + x + "\n" +
           vtest::lines({" 70", "1", "  0", "VPORT", "  2", "*ACTIVE", "  0", "ENDTAB", "  0", "ENDSEC", "  0",
                         "SECTION", "  2", "ENTITIES", "  0", "TEXT", "  8", "0", " 10", "0.0", " 20", "0.0", " 40",
                         "1.0", "  1"}) +
           x + "\n" + vtest::lines({"1001", "APP", "1000"}) + x + "\n" + vtest::lines({"999"}) + x + "\n" +
           vtest::lines({"  0"}) + "VIEWPORT" + x + "\n" + vtest::lines({" 10", "0.0", " 20", "0.0"}) +
           vtest::lines({"  0", "3DFACE", "  8"}) + x + "\n" +
           vtest::lines({" 10", "0.0", " 20", "0.0", " 30", "0.0", "  0", "POLYLINE", "  8"}) + x + "\n" +
           vtest::lines({" 66", "1", " 70", "8", "  0", "VERTEX", "  8"}) + x + "\n" +
           vtest::lines({"  0", "SEQEND", "  0", "POLYLINE", "  8"}) + x + "\n" +
           vtest::lines({" 66", "1", " 70", "0", "1000"}) + x + "\n" + vtest::lines({"  0", "VERTEX", "999"}) + x +
           "\n" + vtest::lines({" 10", "1.0", " 20", "2.0", "  0", "VERTEX", " 70"}) + digits + "\n" +
           vtest::lines({"  0", "VERTEX"}) + code8 + "\n" + x + "\n" +
           vtest::lines({"  0", "SEQEND", "  0", "ENDSEC", "  0", "EOF"});
}

}  // namespace

TEST(LongLines, EveryPlaceAsInMemory) {
    std::string x;
    for (int i = 0; i < 3000; ++i) x += static_cast<char>('A' + i % 26);
    std::string crs = x;  // lone CRs, which the reader drops, in and around the long lines
    for (std::size_t i = 7; i < crs.size(); i += 101) crs.insert(i, "\r");
    const std::string lf = drawing(x);
    const std::string cut = lf.substr(0, lf.find("1000\n" + x) + 5 + 2000);  // ends inside a long line
    const struct {
        const char* name;
        std::string in;
    } cases[] = {
        {"lf", lf},
        {"crlf", vtest::crlf(lf)},
        {"crlf and lf", vtest::alternate(lf, 1)},
        {"lone crs", vtest::crlf(drawing(crs + "\r"))},
        {"ends inside a long line", cut},
        {"ctrl-z inside a long line", cut + "\x1a" + x + "\n  0\nEOF\n"},
    };
    for (const auto& c : cases)
        for (std::size_t block : {64u, 1000u}) expect_as_in_memory(c.in, c.name, block, 32, true);
    // And the long lines are there whole, in DOS form.
    const Translation r = run(lf, 5, true, 64, 32);
    EXPECT_NE(r.m.out.find("  1\r\n" + x + "\r\n1001"), std::string::npos);
    EXPECT_NE(r.m.out.find("  2\r\nVPORT" + x + "\r\n"), std::string::npos);
    EXPECT_NE(run(lf, 1, true, 64, 32).m.deleted.find("  8\r\n" + x + "\r\n 10"), std::string::npos);
}

// Every golden input: nothing changes where lines are short, and the few long values
// cross the small bound.
TEST(LongLines, GoldensAsInMemory) {
    namespace fs = std::filesystem;
    int inputs = 0;
    for (const char* folder : {"entities", "sections", "newer"})
        for (const auto& e : fs::directory_iterator(fs::path(VORANDEL_FIXTURES) / folder)) {
            const fs::path& p = e.path();
            if (p.extension() != ".dxf" || !p.stem().extension().empty()) continue;  // inputs only
            expect_as_in_memory(vtest::readfile(p.string()), p.string(), 16, 32);
            ++inputs;
        }
    EXPECT_GT(inputs, 0);
}

// The same for the sample drawings (top folder, newer and binary ones), in eight shards,
// each within a test's time in a sanitizer build.
class LongLineSamples : public testing::TestWithParam<int> {};

TEST_P(LongLineSamples, AsInMemory) {
    std::vector<std::string> samples = vtest::sample_files();
    for (const char* folder : {"newer", "binary"})
        for (const std::string& path : vtest::sample_files(folder)) samples.push_back(path);
    if (samples.empty()) GTEST_SKIP() << "VORANDEL_SAMPLES is not set: the sample drawings are left out";
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < samples.size(); i += 8)
        expect_as_in_memory(vtest::readfile(samples[i]), samples[i], 256, 32);
}
INSTANTIATE_TEST_SUITE_P(Shards, LongLineSamples, testing::Range(0, 8));
