// Helpers shared by the tests of every room: scratch directories, file contents,
// and running the built program.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dostext.h"

namespace vtest {

// A fresh directory under the system temporary directory, made the current
// directory for the lifetime of the object; removed with its content afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

std::string readfile(const std::string& path);          // whole file, bytes as stored; "" if missing
void writefile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
std::string fixture(const std::string& name);            // bytes of tests/fixtures/<name>
// 64 MB in the form of a drawing file (.DWG), which the reader takes in whole before it
// looks further: a file that needs more memory than its size, whatever its name.
std::string bigdrawingfile();

struct RunResult {
    int status = -1;    // exit code, or 128 + signal number
    std::string out;    // standard output
    std::string err;    // standard error
};
// Runs the built vorandel with the arguments in the current directory, standard input from /dev/null.
// `shell`, when given, is run by /bin/sh first, in the same process (limits: "ulimit -v 60000").
RunResult run_vorandel(const std::vector<std::string>& args, const std::string& shell = {});

// The folder of real drawings given by VORANDEL_SAMPLES, or "" when the setting is absent.
std::string samples_dir();
// Every *.dxf in samples_dir() (the drawings of Release 12 and older), or in one of its
// subfolders ("newer", "binary"), sorted; `extension` (lower case, ".dwg") picks another
// kind of file, in any case.
std::vector<std::string> sample_files(std::string_view subfolder = {}, std::string_view extension = ".dxf");

// A source that gives the first `n` bytes of `bytes` and then throws std::runtime_error, as
// one does whose reading is interrupted (a signal its owner handles, a file that fails).
// `anythread`: whether it says it may be read on any thread.
class ThrowingSource final : public vorandel::platform::ByteSource {
public:
    ThrowingSource(std::string_view bytes, std::size_t n, bool anythread = false)
        : inner_(bytes), left_(n), anythread_(anythread) {}
    long read(char* buf, std::size_t n) override {
        if (left_ == 0) throw std::runtime_error("interrupted");
        const long k = inner_.read(buf, std::min(n, left_));
        left_ -= static_cast<std::size_t>(k);
        return k;
    }
    bool anythread() const override { return anythread_; }

private:
    vorandel::platform::MemorySource inner_;
    std::size_t left_;
    bool anythread_;
};

}  // namespace vtest
