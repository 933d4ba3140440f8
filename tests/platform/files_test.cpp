// Files in a folder another user may have prepared: links, FIFOs, directories under the
// names the program opens.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/signals.h"
#include "support/testsupport.h"

using namespace vorandel::platform;
using vtest::exists;
using vtest::readfile;
using vtest::ScratchDir;
using vtest::writefile;
namespace fs = std::filesystem;

namespace {

// Every name in the current directory, hidden ones included.
std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(".")) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

bool is_symlink(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t mode_of(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool write_all(NewFile& f, const std::string& s) { return f.write(s.data(), s.size()); }

// The planted things a name can be, each set up in an empty scratch folder under the
// name OUT.DXF, next to a file VICTIM whose bytes must never change.
struct Plant {
    const char* what;
    void (*make)();
};
const Plant kPlants[] = {
    {"nothing", [] {}},
    {"an old file", [] { writefile("OUT.DXF", "old"); }},
    {"a symbolic link to the victim", [] { ASSERT_EQ(symlink("VICTIM", "OUT.DXF"), 0); }},
    {"a hard link to the victim", [] { ASSERT_EQ(link("VICTIM", "OUT.DXF"), 0); }},
    {"a dangling link", [] { ASSERT_EQ(symlink("sub/CREATED", "OUT.DXF"), 0); }},
    {"a FIFO", [] { ASSERT_EQ(mkfifo("OUT.DXF", 0644), 0); }},
    {"a lower-case old file", [] { writefile("out.dxf", "old"); }},
};

}  // namespace

TEST(Files, NamesAreEscapedForTheTerminal) {
    struct {
        std::string in, out;
    } cases[] = {
        {"PLAN", "PLAN"},
        {"\033[2J\033]0;x\007", "\\033[2J\\033]0;x\\007"},
        {"a\\b", "a\\\\b"},
        {"tab\there\n", "tab\\011here\\012"},
        {"\x7f", "\\177"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},             // UTF-8 stays
        {"\xc2\x9b" "2J", "\\302\\2332J"},          // C1 CSI, encoded in UTF-8
        {"\x9b" "2J", "\\2332J"},                   // a stray byte
        {"\xc3", "\\303"},                          // a cut sequence
        {"\xe0\x80\x80", "\\340\\200\\200"},        // overlong
    };
    for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.out;
}

TEST(Files, FolderFindsNamesIgnoringCase) {
    ScratchDir dir;
    writefile("plan.dxf", "");
    writefile("Site.Dxf", "");
    writefile("sITE.dXF", "");
    writefile("TOWER.DXF", "");
    writefile("tower.dxf", "");
    Folder f = Folder::scan();
    EXPECT_EQ(f.find("PLAN.DXF").value_or("-"), "plan.dxf");
    EXPECT_EQ(f.find("SITE.DXF").value_or("-"), "Site.Dxf");  // smallest in byte order
    EXPECT_EQ(f.find("tower.DXF").value_or("-"), "TOWER.DXF");  // the upper-case spelling
    EXPECT_EQ(f.find("tower.dxf").value_or("-"), "tower.dxf");  // the exact one first
    EXPECT_FALSE(f.find("NONE.DXF"));
    EXPECT_FALSE(f.find("../x"));
    writefile("late.dxf", "");  // not scanned: only found as spelled, or once added
    EXPECT_FALSE(f.find("LATE.DXF"));
    EXPECT_EQ(f.find("late.dxf").value_or("-"), "late.dxf");
    f.add("late.dxf");
    EXPECT_EQ(f.find("LATE.DXF").value_or("-"), "late.dxf");
}

TEST(Files, InputsAreRegularFilesOnly) {
    ScratchDir dir;
    writefile("real.dxf", "data");
    ASSERT_EQ(symlink("real.dxf", "LINK.DXF"), 0);
    ASSERT_EQ(mkfifo("FIFO.DXF", 0644), 0);
    ASSERT_EQ(mkdir("DIR.DXF", 0755), 0);
    ASSERT_EQ(symlink("/dev/null", "DEV.DXF"), 0);
    ASSERT_EQ(symlink("gone", "DANGLE.DXF"), 0);
    Folder f = Folder::scan();
    struct {
        const char* name;
        Input::Status status;
    } cases[] = {
        {"REAL.DXF", Input::ok},  {"LINK.DXF", Input::ok},         {"FIFO.DXF", Input::not_found},
        {"DIR.DXF", Input::not_found}, {"DEV.DXF", Input::not_found}, {"DANGLE.DXF", Input::not_found},
        {"NONE.DXF", Input::not_found},
    };
    for (const auto& c : cases) {
        Input in = open_input(c.name, f);  // a FIFO would block here if opened for reading
        EXPECT_EQ(in.status, c.status) << c.name;
        if (in.status == Input::ok) {
            EXPECT_EQ(fcntl(in.fd, F_GETFL) & O_NONBLOCK, 0) << c.name;
            char buf[8];
            EXPECT_EQ(read(in.fd, buf, sizeof buf), 4) << c.name;
            close(in.fd);
        }
    }
    if (geteuid() != 0) {  // root reads anything
        writefile("LOCKED.DXF", "x");
        chmod("LOCKED.DXF", 0);
        Input in = open_input("LOCKED.DXF", f);
        EXPECT_EQ(in.status, Input::unreadable);
        EXPECT_EQ(in.err, EACCES);
    }
}

// Every plant under the output name is replaced by the new file on commit, nothing is
// written through it, and until the commit the old name is untouched; both with files
// without a name and with named temporary files.
TEST(Files, NewFileReplacesWhateverIsUnderTheName) {
    for (bool unnamed : {true, false}) {
        set_unnamed_new_files(unnamed);
        for (const auto& p : kPlants) {
            ScratchDir dir;
            writefile("VICTIM", "victim");
            mkdir("sub", 0755);
            p.make();
            const auto before = names();
            {
                NewFile f;
                ASSERT_TRUE(f.open("OUT.DXF", 0644, Folder::scan())) << p.what << ": " << reason(f.error());
                EXPECT_TRUE(write_all(f, "new"));
                if (unnamed) {
                    EXPECT_EQ(names(), before) << p.what;  // nothing to see yet
                }
                f.discard();
            }
            EXPECT_EQ(names(), before) << p.what << ": a discarded file leaves nothing";
            NewFile f;
            ASSERT_TRUE(f.open("OUT.DXF", 0644, Folder::scan()));
            EXPECT_TRUE(write_all(f, "new"));
            ASSERT_TRUE(f.commit()) << p.what << ": " << reason(f.error());
            const std::string target = f.target();
            EXPECT_EQ(target, std::string(p.what) == "a lower-case old file" ? "out.dxf" : "OUT.DXF");
            EXPECT_FALSE(is_symlink(target)) << p.what;
            EXPECT_EQ(readfile(target), "new") << p.what;
            EXPECT_EQ(readfile("VICTIM"), "victim") << p.what;
            EXPECT_FALSE(exists("sub/CREATED")) << p.what;
            auto after = names();
            EXPECT_EQ(after.size(), before.size() + (std::string(p.what) == "nothing" ? 1 : 0)) << p.what;
        }
    }
    set_unnamed_new_files(true);
}

// A large file is handed to the disk while it is written; what lands is still every
// byte, in order, over the old file.
TEST(Files, LargeNewFileIsWhole) {
    for (bool unnamed : {true, false}) {
        ScratchDir dir;
        writefile("OUT.DXF", "old");
        set_unnamed_new_files(unnamed);
        std::string want;
        NewFile f;
        ASSERT_TRUE(f.open("OUT.DXF", 0644));
        for (std::size_t i = 0; want.size() < (std::size_t{21} << 20); ++i) {
            const std::string piece(1 + (i * 7919) % 300000, static_cast<char>('a' + i % 26));
            ASSERT_TRUE(write_all(f, piece));
            want += piece;
        }
        ASSERT_TRUE(f.commit()) << reason(f.error());
        // The same object once more, dropped while the disk is asked to write it out.
        ASSERT_TRUE(f.open("OUT.DXF", 0644));
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(write_all(f, std::string(std::size_t{1} << 20, 'z')));
        f.discard();
        EXPECT_EQ(names(), (std::vector<std::string>{"OUT.DXF"}));
        EXPECT_TRUE(readfile("OUT.DXF") == want) << unnamed;
        // A small file over the large one, committed before its first write behind.
        ASSERT_TRUE(f.open("OUT.DXF", 0644));
        ASSERT_TRUE(write_all(f, "small"));
        ASSERT_TRUE(f.commit()) << reason(f.error());
        set_unnamed_new_files(true);
        EXPECT_EQ(names(), (std::vector<std::string>{"OUT.DXF"}));
        EXPECT_EQ(readfile("OUT.DXF"), "small") << unnamed;
    }
}

TEST(Files, NewFileTakesTheModeAndRefusesADirectory) {
    ScratchDir dir;
    const mode_t old = umask(022);
    for (mode_t m : {0600, 0640, 0666}) {
        NewFile f;
        ASSERT_TRUE(f.open("M.DXF", m));
        ASSERT_TRUE(f.commit());
        EXPECT_EQ(mode_of("M.DXF"), m & ~022) << std::oct << m;
    }
    umask(old);
    mkdir("D.DXF", 0755);
    NewFile f;
    EXPECT_FALSE(f.open("d.dxf", 0644, Folder::scan()));
    EXPECT_EQ(f.error(), EISDIR);
    EXPECT_EQ(names(), (std::vector<std::string>{"D.DXF", "M.DXF"}));
}

// A failed write (here the file size limit, as a full disk would) keeps the old file and
// removes the new one; so does destroying an uncommitted file (an exception unwinding).
TEST(Files, FailureKeepsTheOldFile) {
    for (bool unnamed : {true, false}) {
        ScratchDir dir;
        writefile("OUT.DXF", "old");
        set_unnamed_new_files(unnamed);
        {
            NewFile f;
            ASSERT_TRUE(f.open("OUT.DXF", 0644));
            write_all(f, "half");
        }
        EXPECT_EQ(names(), (std::vector<std::string>{"OUT.DXF"}));
        pid_t pid = fork();
        if (pid == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{1024, 1024};
            setrlimit(RLIMIT_FSIZE, &lim);
            NewFile f;
            if (!f.open("OUT.DXF", 0644)) _exit(3);
            if (write_all(f, std::string(4096, 'x'))) _exit(4);
            if (write_all(f, "more")) _exit(5);  // sticky
            if (f.commit()) _exit(6);
            _exit(f.error() == EFBIG ? 0 : 7);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        set_unnamed_new_files(true);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(names(), (std::vector<std::string>{"OUT.DXF"}));
        EXPECT_EQ(readfile("OUT.DXF"), "old");
    }
}

// The signal handlers remove a named temporary file: the console's record the signal
// and remove it at once; the command line's remove it and end the program.
TEST(Files, SignalsRemoveTheTemporaryFile) {
    ScratchDir dir;
    writefile("OUT.DXF", "old");
    for (bool console : {true, false}) {
        pid_t pid = fork();
        if (pid == 0) {
            set_unnamed_new_files(false);
            if (console)
                install_signal_handlers();
            else
                install_cleanup_handlers();
            NewFile f;
            if (!f.open("OUT.DXF", 0644) || !write_all(f, "half")) _exit(3);
            if (names().size() != 2) _exit(4);
            raise(SIGTERM);
            if (names().size() != 1) _exit(5);  // the console's handler returns
            _exit(6);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (console) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 6) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        }
        EXPECT_EQ(names(), (std::vector<std::string>{"OUT.DXF"})) << console;
        EXPECT_EQ(readfile("OUT.DXF"), "old");
    }
}

TEST(Files, AppendOnlyToARegularFileWithOneLink) {
    ScratchDir dir;
    writefile("VICTIM", "victim");
    mkdir("sub", 0755);
    struct {
        const char* what;
        void (*make)();
        bool ok;
    } cases[] = {
        {"nothing", [] {}, true},
        {"a file", [] { writefile("LOG", "old\n"); }, true},
        {"a lower-case file", [] { writefile("log", "old\n"); }, true},
        {"a symbolic link", [] { ASSERT_EQ(symlink("VICTIM", "LOG"), 0); }, false},
        {"a hard link", [] { ASSERT_EQ(link("VICTIM", "LOG"), 0); }, false},
        {"a dangling link", [] { ASSERT_EQ(symlink("sub/CREATED", "LOG"), 0); }, false},
        {"a FIFO", [] { ASSERT_EQ(mkfifo("LOG", 0644), 0); }, false},
        {"a directory", [] { ASSERT_EQ(mkdir("LOG", 0755), 0); }, false},
    };
    for (const auto& c : cases) {
        ScratchDir inner;
        writefile("VICTIM", "victim");
        mkdir("sub", 0755);
        c.make();
        const bool existed = exists("LOG") || exists("log");
        Appended a = open_append_file("LOG", Folder::scan());
        EXPECT_EQ(a.fd >= 0, c.ok) << c.what;
        if (a.fd >= 0) {
            EXPECT_EQ(a.created, !existed) << c.what;
            EXPECT_EQ(::write(a.fd, "new\n", 4), 4);
            close(a.fd);
            EXPECT_EQ(readfile(exists("LOG") ? "LOG" : "log"), existed ? "old\nnew\n" : "new\n") << c.what;
        } else {
            EXPECT_NE(reason(a.err), "") << c.what;
        }
        EXPECT_EQ(readfile("VICTIM"), "victim") << c.what;
        EXPECT_FALSE(exists("sub/CREATED")) << c.what;
    }
}

TEST(Files, WorkFolderIsPrivateAndRemoved) {
    ScratchDir dir;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedvalue = saved ? saved : "";
    mkdir("runtime", 0700);
    setenv("XDG_RUNTIME_DIR", (dir.path() + "/runtime").c_str(), 1);
    std::string path;
    {
        WorkFolder w;
        path = w.path();
        EXPECT_EQ(path.rfind(dir.path() + "/runtime/vorandel-", 0), 0u) << path;
        EXPECT_EQ(mode_of(path), 0700u);
        EXPECT_EQ(write_work_file(w.file("PLOT.LIS"), "A\n"), 0);
        EXPECT_EQ(readfile(w.file("PLOT.LIS")), "A\r\n");
    }
    EXPECT_FALSE(fs::exists(path));
    setenv("XDG_RUNTIME_DIR", "relative/not/taken", 1);
    {
        WorkFolder w;
        EXPECT_NE(w.path().rfind("relative", 0), 0u) << w.path();
    }
    if (saved)
        setenv("XDG_RUNTIME_DIR", savedvalue.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(write_work_file("/dev/full", "x"), ENOSPC);
}
