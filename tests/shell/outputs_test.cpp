// The command line in a folder someone else prepared, on a full disk and short of
// memory: run as the built program in a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/testsupport.h"

using vtest::exists;
using vtest::readfile;
using vtest::run_vorandel;
using vtest::ScratchDir;
using vtest::writefile;
namespace fs = std::filesystem;

namespace {

const std::string kBanner = "\n   VORANDEL R12\n";
const std::string kSmall =
    "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n"
    "  0\nLINE\n  8\n0\n  0\nENDSEC\n  0\nEOF\n";
const std::string kSmallOut =
    "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1006\r\n  0\r\nENDSEC\r\n  0\r\nSECTION\r\n"
    "  2\r\nENTITIES\r\n  0\r\nLINE\r\n  8\r\n0\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
const std::string kProgress = "\nPLAN.DXF - Processing HEADERS.....\nPLAN.DXF - Procesing ENTITIES.....";

// The names of the current folder that start with a dot: temporary files left behind.
std::vector<std::string> hidden() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(".")) {
        std::string n = e.path().filename();
        if (n[0] == '.') out.push_back(n);
    }
    return out;
}

bool regular(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

}  // namespace

// Every kind of thing planted under the output name is replaced by the translation;
// nothing is written through it, the input and the other drawing keep their bytes, and
// no FIFO holds the run up.
TEST(Outputs, WhateverLiesUnderTheOutputNameIsReplacedNeverWrittenThrough) {
    struct Plant {
        const char* what;
        const char* name;  // the name the translation must end up under
        void (*make)();
    } plants[] = {
        {"a symbolic link to the input", "PLAN$.DXF", [] { ASSERT_EQ(symlink("PLAN.DXF", "PLAN$.DXF"), 0); }},
        {"a hard link to the input", "PLAN$.DXF", [] { ASSERT_EQ(link("PLAN.DXF", "PLAN$.DXF"), 0); }},
        {"a symbolic link to another drawing", "PLAN$.DXF", [] { ASSERT_EQ(symlink("OTHER.DXF", "PLAN$.DXF"), 0); }},
        {"a hard link to another drawing", "PLAN$.DXF", [] { ASSERT_EQ(link("OTHER.DXF", "PLAN$.DXF"), 0); }},
        {"a lower-case link to another drawing", "plan$.dxf", [] { ASSERT_EQ(symlink("OTHER.DXF", "plan$.dxf"), 0); }},
        {"a dangling link", "PLAN$.DXF", [] { ASSERT_EQ(symlink("sub/NEW.DXF", "PLAN$.DXF"), 0); }},
        {"a link to a folder", "PLAN$.DXF", [] { ASSERT_EQ(symlink("sub", "PLAN$.DXF"), 0); }},
        {"a link to /dev/full", "PLAN$.DXF", [] { ASSERT_EQ(symlink("/dev/full", "PLAN$.DXF"), 0); }},
        {"a FIFO", "PLAN$.DXF", [] { ASSERT_EQ(mkfifo("PLAN$.DXF", 0644), 0); }},
    };
    for (const auto& p : plants) {
        ScratchDir dir;
        writefile("PLAN.DXF", kSmall);
        writefile("OTHER.DXF", "other drawing");
        fs::create_directory("sub");
        p.make();
        auto r = run_vorandel({"4", "plan"});
        EXPECT_EQ(r.status, 0) << p.what;
        EXPECT_EQ(r.out, kBanner + kProgress + "\n") << p.what;
        EXPECT_EQ(r.err, "") << p.what;
        EXPECT_TRUE(regular(p.name)) << p.what;
        EXPECT_EQ(readfile(p.name), kSmallOut) << p.what;
        EXPECT_EQ(readfile("PLAN.DXF"), kSmall) << p.what;
        EXPECT_EQ(readfile("OTHER.DXF"), "other drawing") << p.what;
        EXPECT_TRUE(fs::is_empty("sub")) << p.what;
        EXPECT_EQ(hidden(), std::vector<std::string>{}) << p.what;
    }
}

// A FIFO, a device, a folder or a dangling link under the input name is not read: the
// input is "not found", with the reason on standard error, and nothing is created.
TEST(Outputs, InputsThatAreNotFilesAreNotFound) {
    struct Plant {
        const char* what;
        void (*make)();
        const char* why;
    } plants[] = {
        {"a FIFO", [] { ASSERT_EQ(mkfifo("PLAN.DXF", 0644), 0); }, "Not a regular file"},
        {"a device", [] { ASSERT_EQ(symlink("/dev/zero", "plan.dxf"), 0); }, "Not a regular file"},
        {"a folder", [] { fs::create_directory("Plan.Dxf"); }, "Not a regular file"},
        {"a dangling link", [] { ASSERT_EQ(symlink("gone", "PLAN.DXF"), 0); }, "No such file or directory"},
        {"nothing", [] {}, "No such file or directory"},
    };
    for (const auto& p : plants) {
        ScratchDir dir;
        p.make();
        const auto start = std::chrono::steady_clock::now();
        auto r = run_vorandel({"4", "plan"});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << p.what;
        EXPECT_EQ(r.status, 1) << p.what;
        EXPECT_EQ(r.out, kBanner + "\nERROR : Input DXF file PLAN.DXF not found in directory\n") << p.what;
        EXPECT_EQ(r.err, std::string("vorandel: PLAN.DXF: ") + p.why + "\n") << p.what;
        EXPECT_FALSE(exists("PLAN$.DXF")) << p.what;
    }
}

// The output gets the input's permission bits less the umask, as a copy by cp would.
TEST(Outputs, TheOutputTakesTheInputsMode) {
    ScratchDir dir;
    const mode_t old = umask(022);
    for (mode_t m : {0600, 0640, 0666}) {
        writefile("PLAN.DXF", kSmall);
        chmod("PLAN.DXF", m);
        writefile("PLAN$.DXF", "old, mode 0644");
        EXPECT_EQ(run_vorandel({"4", "plan"}).status, 0);
        struct stat st;
        ASSERT_EQ(stat("PLAN$.DXF", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, m & ~022u) << std::oct << m;
    }
    umask(old);
}

// An argument is shown with its control characters escaped: the terminal is not driven.
TEST(Outputs, AnArgumentWithEscapeSequencesIsShownEscaped) {
    ScratchDir dir;
    auto r = run_vorandel({"4", "\033]0;owned\007\033[2J"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "\nERROR : Illegal input file name \\033]0;owned\\007\\033[2J\n");
    EXPECT_EQ(r.out.find('\033'), std::string::npos);
    EXPECT_EQ(r.err.find('\033'), std::string::npos);
}

// A disk that fills up while the translation is written: the old output stays whole,
// the new one is gone, and standard error says why. As root the folder is a small
// tmpfs; otherwise the file size limit stands in for it.
TEST(Outputs, AFullDiskKeepsTheOldOutput) {
    ScratchDir dir;
    std::string limit;
    std::string why = "No space left on device";
    const bool mounted = geteuid() == 0 && fs::create_directory("disk") &&
                         mount("tmpfs", "disk", "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0;
    if (mounted) {
        fs::current_path("disk");
    } else {
        limit = "trap '' XFSZ; ulimit -f 256";  // 128 KiB in blocks of 512 bytes
        why = "File too large";
    }
    // About 150 KB of input: the input and the old output fit, a second copy does not.
    std::string big = "  0\nSECTION\n  2\nENTITIES\n";
    while (big.size() < 150000) big += "  0\nLINE\n  8\n0\n 10\n1.0\n 20\n2.0\n 11\n3.0\n 21\n4.0\n";
    big += "  0\nENDSEC\n  0\nEOF\n";
    writefile("PLAN.DXF", big);
    writefile("PLAN$.DXF", "the old output");
    auto r = run_vorandel({"4", "plan"}, limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "\nPLAN.DXF - Procesing ENTITIES.....\nERROR : Could not write output DXF file PLAN$.DXF\n");
    EXPECT_EQ(r.err, "vorandel: PLAN$.DXF: " + why + "\n");
    EXPECT_EQ(readfile("PLAN$.DXF"), "the old output");
    EXPECT_EQ(readfile("PLAN.DXF"), big);
    EXPECT_EQ(hidden(), std::vector<std::string>{});
    if (mounted) {
        fs::current_path(dir.path());
        EXPECT_EQ(umount("disk"), 0);
    }
}

// Short of memory (a drawing file of 64 MB, which is read whole, under a 40 MB address
// space): the message, exit code 1, the old output kept and no temporary file left.
TEST(Outputs, OutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit gives";
#endif
    ScratchDir dir;
    writefile("BIG.DXF", vtest::bigdrawingfile());
    writefile("BIG$.DXF", "the old output");
    auto r = run_vorandel({"4", "big"}, "ulimit -v 40000");
    EXPECT_EQ(r.status, 1);
    const std::string tail = "\nERROR : Not enough memory to translate BIG.DXF\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    EXPECT_EQ(r.err, "vorandel: BIG.DXF: Cannot allocate memory\n");
    EXPECT_EQ(readfile("BIG$.DXF"), "the old output");
    EXPECT_EQ(hidden(), std::vector<std::string>{});
}

// No threads to be had (a small address space leaves no room for their stacks): a long
// ENTITIES section, which would be filtered on threads, is filtered on the one thread,
// with the same output.
TEST(Outputs, WithoutThreadsTheFiltersGoOnAlone) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit gives";
#endif
    ScratchDir dir;
    std::string big = "  0\nSECTION\n  2\nENTITIES\n";
    for (int i = 0; i < 40000; ++i) big += "  0\nLINE\n  8\n0\n 10\n1.0\n 20\n2.0\n 30\n0.0\n 11\n3.0\n 21\n4.0\n";
    big += "  0\nENDSEC\n  0\nEOF\n";
    writefile("PLAN.DXF", big);
    auto threaded = run_vorandel({"3", "plan"});
    ASSERT_EQ(threaded.status, 0) << threaded.out << threaded.err;
    const std::string expected = readfile("PLAN$.DXF");
    auto alone = run_vorandel({"3", "plan"}, "ulimit -v 30000");
    EXPECT_EQ(alone.status, 0) << alone.out << alone.err;
    EXPECT_EQ(alone.out, threaded.out);
    EXPECT_EQ(readfile("PLAN$.DXF"), expected);
}

// An input that is there but cannot be read: a file without read permission, and any
// file of a folder without search permission, is "Cannot read", not "not found". Run as
// an unprivileged user (root reads everything): as root the program runs as nobody.
TEST(Outputs, AnUnreadableInputIsSaidSo) {
    const bool root = geteuid() == 0;
    if (root && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
    // The build folder may lie where nobody cannot reach: nobody runs a copy of the program.
    std::string copy = (std::filesystem::temp_directory_path() / "vorandel-nobody-XXXXXX").string();
    if (root) {
        ASSERT_NE(mkdtemp(copy.data()), nullptr);
        chmod(copy.c_str(), 0755);
        std::filesystem::copy_file(VORANDEL_BINARY, copy + "/vorandel");
        chmod((copy + "/vorandel").c_str(), 0755);
    }
    struct RemoveCopy {
        bool root;
        std::string dir;
        ~RemoveCopy() {
            if (root) std::filesystem::remove_all(dir);
        }
    } remove_copy{root, copy};
    const std::string as =
        root ? "exec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups -- '" + copy + "/vorandel' \"$@\"" : "";
    struct Case {
        const char* what;
        void (*make)();
        std::string why;
    } cases[] = {
        {"a file without read permission", [] { chmod("PLAN.DXF", 0); }, "Permission denied"},
        {"a folder without search permission", [] { chmod(".", 0666); }, "Permission denied"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        chmod(".", 0777);
        writefile("PLAN.DXF", kSmall);
        c.make();
        auto r = run_vorandel({"4", "plan"}, as);
        chmod(".", 0755);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, kBanner + "\nERROR : Cannot read input DXF file PLAN.DXF\n") << c.what;
        EXPECT_EQ(r.err, "vorandel: PLAN.DXF: " + c.why + "\n") << c.what;
        EXPECT_FALSE(exists("PLAN$.DXF")) << c.what;
    }
}
