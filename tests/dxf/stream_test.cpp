#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dxf/translate_helper.h"

using namespace vorandel;
using vtest::crlf;
using vtest::lines;
using vtest::translate;

TEST(Lineint, Values) {
    struct Case {
        const char* line;
        int code;
    } cases[] = {
        {"  0\n", 0},   {" 10\n", 10},   {"999\n", 999},   {"-3\n", -3},   {"1071\n", 1071},
        {"\n", 0},      {"", 0},         {"abc\n", 0},     {"70000\n", 4464}, {" +5x\n", 5},
        {"\t\v\f 7", 7}, {"--3", 0},     {"65535", -1},    {"32768", -32768}, {"4294967301", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(dxf::lineint(c.line), c.code) << '"' << c.line << '"';
}

TEST(Lineint, CodeLineCacheAgreesWithLineint) {
    // The cache answers from a line's bytes; every shape of code line, hit or miss,
    // colliding or not, must give what parsing gives.
    dxf::CodeCache cache;
    const char* shapes[] = {"%d\n", "%3d\n", "%d\r\n", "%3d\r\n", "%4d\n", " %d\n", "%d \n",
                            "+%d\n", "%dx\n", "\t%d\n", "%02d\n"};
    auto check = [&](const std::string& line) {
        std::string buf = "\n\n\n\n\n\n\n\n" + line;  // the reader's slack before a line
        const char* p = buf.data() + 8;
        EXPECT_EQ(dxf::codelineint(cache, p, line.size()), dxf::lineint_general(line)) << '"' << line << '"';
    };
    for (int round = 0; round < 2; ++round)  // the second round meets the first round's entries
        for (int code = -1100; code <= 1100; ++code)
            for (const char* shape : shapes) {
                char line[32];
                std::snprintf(line, sizeof line, shape, code);
                check(line);
            }
    for (const char* odd : {"\n", "\r\n", "abc\n", "70000\n", "-0\n", "99999\n", "  -\n", "1\r2\n"}) check(odd);
}

TEST(Stream, KeptGroupsAreCopiedWithCrLfAndCommentsLeftOut) {
    std::string in = lines({"999", "first comment", "  0", "SECTION", "  2", "OTHER", "999", "note", "  8",
                            "0", "1000", "  x  ", "  0", "ENDSEC", "  0", "EOF"});
    auto r = translate(in, 4);
    EXPECT_EQ(r.out, crlf(lines({"  0", "SECTION", "  2", "OTHER", "  8", "0", "1000", "  x  ", "  0", "ENDSEC",
                                 "  0", "EOF"})));
    EXPECT_EQ(r.rep.eofs, 0);
    // The same file with CR LF line ends gives the same output.
    EXPECT_EQ(translate(crlf(in), 4).out, r.out);
}

TEST(Stream, LongLinesAreOneLineAndNulsAreBytes) {
    std::string value(300, 'v');
    std::string nul("a\0b", 3);
    std::string in = lines({"  0", "SECTION", "  2", "OTHER", "  1"}) + value + "\n  1\n" + nul +
                     "\n" + lines({"  0", "ENDSEC", "  0", "EOF"});
    auto r = translate(in, 4);
    EXPECT_EQ(r.out, crlf(in));
}

TEST(Stream, EndOfInputReports) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
        int linecount;
    };
    const Case cases[] = {
        // The first read meets the end: only the (empty) kept code line and ENDSEC.
        {"empty", "", "ENDSEC", 1},
        // Cut after a code line: the value line is missing; its number is reported.
        {"after code line", lines({"  0", "SECTION", "  2", "ENTITIES", "  0"}),
         crlf(lines({"  0", "SECTION", "  2", "ENTITIES"})) + "  0\r\nENDSEC", 6},
        // Cut after a complete group: the code line of the previous group is kept.
        {"after value line", lines({"  0", "SECTION", "  2", "OTHER", " 10", "1.5"}),
         crlf(lines({"  0", "SECTION", "  2", "OTHER", " 10", "1.5"})) + " 10\r\nENDSEC", 7},
        // A last line without line end is read normally.
        {"no final lf", lines({"  0", "SECTION", "  2", "OTHER", "  0", "ENDSEC", "  0"}) + "EOF",
         crlf(lines({"  0", "SECTION", "  2", "OTHER", "  0", "ENDSEC", "  0"})) + "EOF", 8},
    };
    for (const auto& c : cases) {
        auto r = translate(c.in, 4);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.linecount, c.linecount) << c.name;
        EXPECT_EQ(r.rep.eofs, c.name == std::string("no final lf") ? 0 : 1) << c.name;
    }
}

TEST(Stream, ReadsAfterTheEndReportAgainAndLog) {
    // Truncated inside a table: the table loop stops, the TABLES filter writes ENDSEC,
    // and the extra read at the end of the table meets the end a second time.
    vtest::RecordingReporter rep;
    dxf::MemoryOptions options;
    options.opts.logfile = 1;
    options.reporter = &rep;
    options.deleted = false;
    std::string in = lines({"  0", "SECTION", "  2", "TABLES", "  0", "TABLE", "  2", "LAYER", " 70"});
    platform::StringSink out;
    out.bytes = dxf::translate_memory(in, 4, options).out;
    EXPECT_EQ(rep.eofs, 2);
    EXPECT_EQ(rep.log, "   ERROR - Error in DXF at line : 10\n\n   ERROR - Error in DXF at line : 11\n\n");
    EXPECT_EQ(out.bytes, crlf(lines({"  0", "SECTION", "  2", "TABLES", "  0", "TABLE", "  2", "LAYER"})) +
                             " 70\r\nENDSEC 70\r\nENDSEC");
}

TEST(Stream, GroupsOutliveTheirFile) {
    // A second, empty file writes the code line the first file left current.
    dxf::TranslatorOptions opts;
    vtest::RecordingReporter rep;
    dxf::Engine engine(opts, rep);
    std::int64_t lines_read = 0;
    auto run = [&](const std::string& in) {
        platform::MemorySource src(in);
        platform::StringSink out;
        lines_read = engine.translate(4, "TEST.DXF", src, out, nullptr, 16).lines;
        return out.bytes;
    };
    run(lines({"  0", "SECTION", "  2", "OTHER", "  0", "ENDSEC", "  0", "EOF"}));
    EXPECT_EQ(run(""), "  0\r\nENDSEC");
    EXPECT_EQ(lines_read, 1);
}

// A read error in the middle of the file ends the input there: the translation keeps
// what was read before it and makes the end-of-input report.
TEST(Stream, ReadErrorMidFileEndsTheInput) {
    struct FailingSource final : platform::ByteSource {
        std::string bytes;
        std::size_t at = 0;
        long read(char* buf, std::size_t n) override {
            if (at == bytes.size()) return -1;
            const std::size_t k = std::min<std::size_t>(n, std::min<std::size_t>(7, bytes.size() - at));
            std::memcpy(buf, bytes.data() + at, k);
            at += k;
            return static_cast<long>(k);
        }
    } src;
    src.bytes = lines({"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", "  8", "0", " 10"});
    dxf::TranslatorOptions opts;
    vtest::RecordingReporter rep;
    dxf::Engine engine(opts, rep);
    platform::StringSink out;
    const dxf::Result r = engine.translate(4, "TEST.DXF", src, out, nullptr, 16);
    EXPECT_EQ(r.eofreports, 1);
    EXPECT_TRUE(r.output_ok);
    EXPECT_EQ(r.bytes, src.bytes.size());
    EXPECT_EQ(out.bytes, crlf(lines({"  0", "SECTION", "  2", "ENTITIES", "  0", "LINE", "  8", "0"})) +
                             " 10\r\nENDSEC");
}

namespace {

// Runs one stream operation on `in` with the first group current.
struct OpResult {
    std::string current;
    std::string del;
};
template <class Op>
OpResult runop(const std::string& in, Op op) {
    dxf::TranslatorOptions opts;
    dxf::QuietReporter rep;
    dxf::TranslationState st(opts, rep);
    platform::MemorySource src(in);
    platform::StringSink del;
    OpResult r;
    {
        platform::DosReader reader(src);
        platform::DosWriter dw(del);
        dxf::TranslationState::Attachment attached(st, reader, nullptr, &dw);
        dxf::readgroup(st);
        op(st);
        r.current = std::string(st.current.codeline) + std::string(st.current.valueline);
    }
    r.del = del.bytes;
    return r;
}

}  // namespace

TEST(Stream, SkippingRoutines) {
    auto v = runop(lines({"  9", "$EXTMIN", " 10", "0", " 20", "0", " 30", "0", "  9", "$EXTMAX"}), dxf::skipvariable);
    EXPECT_EQ(v.current, "  9\n$EXTMAX\n");

    auto x = runop(lines({"1001", "APP", "1000", "s", "1040", "1.0", " -3", "next"}), dxf::skipxdata);
    EXPECT_EQ(x.current, " -3\nnext\n");
    auto x0 = runop(lines({"1001", "APP", "  0", "LINE"}), dxf::skipxdata);
    EXPECT_EQ(x0.current, "  0\nLINE\n");

    auto d = runop(lines({"  0", "VIEWPORT", "999", "c", " 10", "1", "  0", "LINE", "  8", "0"}), dxf::dropentity);
    EXPECT_EQ(d.current, "  0\nLINE\n");
    EXPECT_EQ(d.del, crlf(lines({"  0", "VIEWPORT", "999", "c", " 10", "1"})));
}
