/*
 * Gives tests a working directory of their own, whole-file reads and writes, and runs of the built
 * program with its output caught. run_vorandel() forks, sends the child's output to two temporary
 * files, waits, and then reads and deletes them. The child inherits the current directory, so a
 * ScratchDir made earlier is where the program works. That directory belongs to the whole process:
 * nested ScratchDirs must end in reverse order.
 */
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vtest {

ScratchDir::ScratchDir() {
    // mkdtemp() writes the final name over the X's, so it needs a modifiable string.
    std::string tmpl = (fs::temp_directory_path() / "vorandel-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    previous_ = fs::current_path().string();
    fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Step out before removing; the error codes keep the destructor from throwing.
    fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
}

std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writefile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const std::string& path) {
    // The link itself is looked at, so a dangling symbolic link counts as existing.
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::string bigdrawingfile() { return "AC1015" + std::string(64 << 20, '\0'); }

std::string fixture(const std::string& name) {
    std::string path = std::string(VORANDEL_FIXTURES) + "/" + name;
    // The failure is recorded but the test goes on, with empty bytes.
    if (!fs::exists(path)) ADD_FAILURE() << "missing fixture " << path;
    return readfile(path);
}

static std::string slurp(int fd) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

RunResult run_vorandel(const std::vector<std::string>& args, const std::string& shell) {
    // Files, unlike pipes, cannot fill up and block the child while the parent waits.
    std::string outpath = fs::temp_directory_path() / ("vorandel-out-" + std::to_string(getpid()));
    std::string errpath = outpath + ".err";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        std::string prog = VORANDEL_BINARY;
        // After -c and the script, sh takes the next argument as $0 and the rest as $@. exec keeps
        // the process, so limits set by `shell` still hold and the status is the program's own.
        std::string sh = "/bin/sh", dashc = "-c", script = shell + "\nexec \"$0\" \"$@\"";
        if (!shell.empty()) {
            argv.push_back(sh.data());
            argv.push_back(dashc.data());
            argv.push_back(script.data());
        }
        argv.push_back(prog.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv() fails; _exit() skips the exit handlers and buffered output
        // inherited from the test process.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    // A child ended by signal 11 gives 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    int fd = open(outpath.c_str(), O_RDONLY);
    r.out = slurp(fd);
    close(fd);
    fd = open(errpath.c_str(), O_RDONLY);
    r.err = slurp(fd);
    close(fd);
    unlink(outpath.c_str());
    unlink(errpath.c_str());
    return r;
}

std::string samples_dir() {
    const char* s = std::getenv("VORANDEL_SAMPLES");
    return s ? std::string(s) : std::string();
}

std::vector<std::string> sample_files(std::string_view subfolder, std::string_view extension) {
    std::vector<std::string> files;
    std::string dir = samples_dir();
    if (dir.empty()) return files;
    if (!subfolder.empty()) dir += "/" + std::string(subfolder);
    if (!fs::is_directory(dir)) return files;
    for (auto& e : fs::directory_iterator(dir)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && ext == extension) files.push_back(e.path().string());
    }
    // Directory order is unspecified; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace vtest
