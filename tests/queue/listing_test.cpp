// The names of a queued file, the listing PLOT.TMP and the way it is read back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include "screens_recorder.h"
#include "platform/dosname.h"
#include "queue/listing.h"
#include "queue/names.h"
#include "support/testsupport.h"

using namespace vorandel;
using vtest::readfile;
using vtest::ScratchDir;
using vtest::writefile;

TEST(QueueNames, FromQueueLines) {
    struct Case {
        std::string line;
        std::string dxf;  // empty: passed over
        std::string out{}, in{}, outname{}, del{};
    } cases[] = {
        {"ABC     \n", "ABC", "ABC$", "ABC.DXF", "ABC$.DXF", "ABC.DEL"},
        {"DRAWING1\n", "DRAWING1", "DRAWING$", "DRAWING1.DXF", "DRAWING$.DXF", "DRAWING1.DEL"},
        {"DRAWING \n", "DRAWING", "DRAWING$", "DRAWING.DXF", "DRAWING$.DXF", "DRAWING.DEL"},
        {"SITEPLANX\n", "SITEPLAN", "SITEPLA$", "SITEPLAN.DXF", "SITEPLA$.DXF", "SITEPLAN.DEL"},
        {"plan", "PLAN", "PLAN$", "PLAN.DXF", "PLAN$.DXF", "PLAN.DEL"},  // last line, no line end
        {"A$B X\n", "A$B", "A$B$", "A$B.DXF", "A$B$.DXF", "A$B.DEL"},   // cut at the first blank
        {"DRAWING$\n", "DRAWING$", "DRAWING$", "DRAWING$.DXF", "DRAWING$.DXF", "DRAWING$.DEL"},
        {"\n", ""},
        {"", ""},
        {"  ABC\n", ""},
        {"../PLAN\n", ""},
        {"/etc/x\n", ""},
        {"PLAN.DXF\n", ""},
        {"A\tB\n", ""},
        {std::string("AB\0C\n", 5), "AB", "AB$", "AB.DXF", "AB$.DXF", "AB.DEL"},
    };
    for (const auto& c : cases) {
        auto n = queue::queuenames(c.line);
        if (c.dxf.empty()) {
            EXPECT_FALSE(n) << c.line;
            continue;
        }
        ASSERT_TRUE(n) << c.line;
        EXPECT_EQ(n->dxfname, c.dxf);
        EXPECT_EQ(n->outbase, c.out);
        EXPECT_EQ(n->inname, c.in);
        EXPECT_EQ(n->outname, c.outname);
        EXPECT_EQ(n->delname, c.del);
    }
}

// Lines come in pieces of at most 79 characters, as from an 80-character buffer, and
// a CR LF line end reads as LF.
TEST(QueueNames, LineFeedPieces) {
    ScratchDir dir;
    std::string long1(79, 'a'), long2(100, 'b');
    writefile("T", "one\r\n" + long1 + "\n" + long2 + "\r\nlast");
    queue::LineFeed feed(open("T", O_RDONLY));
    std::vector<std::string> pieces;
    std::string p;
    while (feed.next(p)) pieces.push_back(p);
    std::vector<std::string> want = {"one\n", long1, "\n", std::string(79, 'b'), std::string(21, 'b') + "\n", "last"};
    EXPECT_EQ(pieces, want);
}

TEST(Listing, EntriesOfTheDirectory) {
    ScratchDir dir;
    for (const char* f : {"DRAWING1.DXF", "abc.dxf", "Mixed.Dxf", "A$B.DXF", "ABC$.DXF", "DRAWING$.DXF",
                          "toolongname.dxf", "two.dots.dxf", "has blank.dxf", ".dxf", "plan.txt", "NOEXT",
                          "PLAN.DXF.BAK", "a.dx"})
        writefile(f, "x");
    mkdir("SUB.DXF", 0755);          // a directory is no file
    symlink("abc.dxf", "LINK.DXF");  // a link to a file is one
    symlink("nowhere", "DANGLE.DXF");
    std::vector<std::string> names;
    for (const auto& e : queue::dxfentries()) names.push_back(e.base);
    // The '$' names are listed: the selection, not the listing, passes them over.
    std::vector<std::string> want = {"A$B", "ABC", "ABC$", "DRAWING$", "DRAWING1", "LINK", "MIXED"};
    EXPECT_EQ(names, want);
}

// Drawing files are listed beside the DXF files, a name once: the DXF file when both are
// there.
TEST(Listing, DrawingFilesBesideDxfFiles) {
    ScratchDir dir;
    for (const char* f : {"A.DWG", "a.dxf", "b.dwg", "C.DXF", "toolongname.dwg", "D.DWGX"}) writefile(f, "x");
    std::vector<std::string> names;
    for (const auto& e : queue::dxfentries()) names.push_back(e.base + "." + e.ext);
    EXPECT_EQ(names, (std::vector<std::string>{"A.DXF", "B.DWG", "C.DXF"}));
    EXPECT_EQ(queue::listdxf(platform::WorkFolder(".")), 0);
    queue::LineFeed listing(platform::open_work_file("PLOT.TMP"));
    std::vector<std::string> fields;
    std::string f, ext;
    while (queue::nextentry(listing, f, &ext)) fields.push_back(f + ext);
    EXPECT_EQ(fields, (std::vector<std::string>{"A       DXF", "B       DWG", "C       DXF"}));
}

// abc.dxf and ABC.DXF side by side are one DOS name: listed once, with the size of the
// file DOS-style lookup opens (the upper-case spelling).
TEST(Listing, NamesDifferingInCaseListedOnce) {
    ScratchDir dir;
    writefile("abc.dxf", "12345");
    writefile("ABC.DXF", "12");
    writefile("Abc.Dxf", "1234");
    writefile("a b c.dxf", "");
    writefile("long name.DWG", "");
    mkdir("sub dir.dxf", 0755);  // no file
    queue::Skipped skipped;
    auto e = queue::dxfentries(&skipped);
    EXPECT_EQ(skipped.cased, 2);
    EXPECT_EQ(skipped.notdos, 2);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].base, "ABC");
    EXPECT_EQ(e[0].size, 2u);
}

TEST(Listing, LayoutOfTheDirectoryCommand) {
    std::time_t morning = qtest::fixedtime() - 8 * 3600;  // 07:07:09
    std::time_t noon = qtest::fixedtime() - 3 * 3600 - 7 * 60;  // 12:00:09
    std::vector<queue::DxfEntry> entries = {{"ABC", 1413, qtest::fixedtime()},
                                            {"DRAWING1", 123456789, morning},
                                            {"X", 0, noon}};
    EXPECT_EQ(queue::dirlisting(entries, "/home/cad/work", 2048000),
              "\n Volume in drive C has no label\n Directory of /home/cad/work\n\n"
              "ABC      DXF      1413 01-04-93   3:07p\n"
              "DRAWING1 DXF 123456789 01-04-93   7:07a\n"
              "X        DXF         0 01-04-93  12:00p\n"
              "        3 file(s)  123458202 bytes\n"
              "                     2048000 bytes free\n");
    EXPECT_EQ(queue::dirlisting({}, "/w", 0),
              "\n Volume in drive C has no label\n Directory of /w\n\nFile not found\n");
    // A directory that could pass for entries: one line, readable in one piece.
    std::string odd = "/tmp/" + std::string(100, 'p') + "\nABCDEFGH DXF\n";
    std::string text = queue::dirlisting({}, odd, 0);
    std::size_t at = text.find(" Directory of ");
    std::string heading = text.substr(at, text.find('\n', at) - at + 1);
    EXPECT_LE(heading.size(), queue::LineFeed::kMaxRead);
    EXPECT_TRUE(heading.ends_with("?ABCDEFGH DXF?\n")) << heading;  // on the heading's line
}

// The listing as written reads back entry by entry; lines around them never pass.
TEST(Listing, ReadBackThroughTheColumnTest) {
    ScratchDir dir;
    writefile("b.dxf", "");
    writefile("AAAAAAAA.DXF", "");
    EXPECT_EQ(queue::listdxf(platform::WorkFolder(".")), 0);
    std::string plot = readfile("PLOT.TMP");
    EXPECT_NE(plot.find("\r\nAAAAAAAA DXF"), std::string::npos) << plot;  // written as DOS text
    queue::LineFeed listing(platform::open_work_file("PLOT.TMP"));
    std::vector<std::string> fields;
    std::string f;
    while (queue::nextentry(listing, f)) fields.push_back(f);
    EXPECT_EQ(fields, (std::vector<std::string>{"AAAAAAAA", "B       "}));
}

// Short lines after an entry show 'x' in columns 9 to 12, not the entry's " DXF"; a line
// longer than 79 characters is read in pieces, and a piece is judged on its own.
TEST(Listing, ShortLinesAfterAnEntryAreNoEntries) {
    ScratchDir dir;
    writefile("PLOT.TMP", "ABCDEFGH DXF       12 01-04-93   3:07p\n"
                          "\n"
                          "ABCDEFGH\n"
                          "ABCDEFGH D\n"
                          "ABCDEFGH DX\n"
                          "ABCDEFGH DXF\n"
                          "abcdefgh dxf\n"
                          "ABCDEFGHIDXF\n" +
                              std::string(79, '-') + "LONGNAME DXF\n");
    queue::LineFeed listing(platform::open_work_file("PLOT.TMP"));
    std::vector<std::string> fields;
    std::string f;
    while (queue::nextentry(listing, f)) fields.push_back(f);
    EXPECT_EQ(fields, (std::vector<std::string>{"ABCDEFGH", "ABCDEFGH", "LONGNAME"}));
}
