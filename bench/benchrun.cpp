// benchrun: times the translator against `cat` on generated drawings of several sizes.
//
// For each size it generates BENCH.DXF once into a scratch folder, then for each target runs
// `cat BENCH.DXF > COPY.DXF` and `vorandel <target> BENCH` (which writes BENCH$.DXF) alternately,
// one untimed warm-up of each first, so that both meet a hot page cache. Every run is a whole
// process timed from fork to wait4; the peak memory is the child's ru_maxrss. The table gives
// the medians, their ratio, the translator's throughput and cost per MB (1 MB = 1,000,000 bytes
// of input), its peak memory and the SHA-256 of its output, so that the outputs of two builds
// can be compared. --checksums-only skips the timing and prints only the checksums.
// Run with --help for the options.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kInput = "BENCH.DXF";
constexpr const char* kBase = "BENCH";
constexpr const char* kOutput = "BENCH$.DXF";
constexpr const char* kCopy = "COPY.DXF";
constexpr const char* kLog = "vorandel.out";

struct Options {
    std::vector<std::string> sizes{"50", "200", "800"};
    std::vector<int> targets{1, 2, 3, 4};
    int runs = 5;
    std::string vorandel = BENCH_VORANDEL;
    std::string gendxf = BENCH_GENDXF;
    std::string scratch = BENCH_SCRATCH;
    bool keep = false;
    bool checksums_only = false;
    bool settle = false;  // the disk idle before each timed command
    bool binary = false;  // translate the binary DXF form of the drawing
    bool newer = false;   // a Release 2018 drawing (gendxf --newer)
    bool curves = false;  // with 20 % SPLINE, ELLIPSE, MTEXT and HATCH (gendxf --newer --curves)
    std::string dxf2bin = BENCH_DXF2BIN;
};

struct RunResult {
    bool started = false;
    int status = -1;       // exit code, or 128 + signal number
    double seconds = 0;    // wall time, fork to reaped
    long maxrss_kb = 0;    // peak resident set of the child
};

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs argv in `dir` with standard input from /dev/null and standard output into `outfile`
// (created or emptied), standard error inherited.
RunResult run(const std::vector<std::string>& argv, const std::string& dir, const std::string& outfile) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    RunResult result;
    double start = now();
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int in = open("/dev/null", O_RDONLY);
        int out = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
        close(in);
        close(out);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return result;
    }
    result.seconds = now() - start;
    result.started = true;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.maxrss_kb = usage.ru_maxrss;
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The SHA-256 of a file as printed by sha256sum, or "" when it cannot be computed.
std::string sha256(const fs::path& file) {
    std::string command = "sha256sum '" + file.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char line[256] = {};
    std::string digest;
    if (std::fgets(line, sizeof line, pipe) != nullptr) {
        digest = line;
        digest = digest.substr(0, digest.find(' '));
    }
    if (pclose(pipe) != 0) return "";
    return digest;
}

std::string slurp(const fs::path& file) {
    std::string text;
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

int usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: benchrun [options]\n"
                 "  --sizes LIST       input sizes in MB (1,000,000 bytes), default 50,200,800\n"
                 "  --targets LIST     conversion codes to run (1 to 5), default 1,2,3,4\n"
                 "  --runs N           timed runs of each command, default 5\n"
                 "  --vorandel PATH    the translator, default %s\n"
                 "  --gendxf PATH      the generator, default %s\n"
                 "  --scratch DIR      folder for the files, default %s\n"
                 "  --keep             leave the files of the last size in the scratch folder\n"
                 "  --checksums-only   translate once per target and print the checksums only\n"
                 "  --settle           write everything out (syncfs) before each timed command\n"
                 "  --binary           measure the binary DXF form of each drawing (made by dxf2bin)\n"
                 "  --newer            measure a Release 2018 drawing (gendxf --newer)\n"
                 "  --curves           the Release 2018 drawing with 20 %% SPLINE, ELLIPSE, MTEXT and HATCH\n",
                 BENCH_VORANDEL, BENCH_GENDXF, BENCH_SCRATCH);
    return to == stdout ? 0 : 2;
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--keep") {
            o.keep = true;
        } else if (a == "--checksums-only") {
            o.checksums_only = true;
        } else if (a == "--settle") {
            o.settle = true;
        } else if (a == "--binary") {
            o.binary = true;
        } else if (a == "--newer") {
            o.newer = true;
        } else if (a == "--curves") {
            o.newer = true;
            o.curves = true;
        } else if (a == "--sizes" || a == "--targets" || a == "--runs" || a == "--vorandel" ||
                   a == "--gendxf" || a == "--scratch") {
            std::optional<std::string> v = value();
            if (!v) return std::nullopt;
            if (a == "--sizes") {
                o.sizes = split(*v);
                for (const std::string& s : o.sizes) {
                    char* end = nullptr;
                    double mb = std::strtod(s.c_str(), &end);
                    if (*end != '\0' || !(mb > 0)) return std::nullopt;
                }
                if (o.sizes.empty()) return std::nullopt;
            } else if (a == "--targets") {
                o.targets.clear();
                for (const std::string& s : split(*v)) {
                    if (s.size() != 1 || s[0] < '1' || s[0] > '5') return std::nullopt;
                    o.targets.push_back(s[0] - '0');
                }
                if (o.targets.empty()) return std::nullopt;
            } else if (a == "--runs") {
                o.runs = std::atoi(v->c_str());
                if (o.runs < 1) return std::nullopt;
            } else if (a == "--vorandel") {
                o.vorandel = *v;
            } else if (a == "--gendxf") {
                o.gendxf = *v;
            } else {
                o.scratch = *v;
            }
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// Writes out what the runs before left to the disk and gives it a moment, so that a run
// does not pay for the writing back of the ones before it (untimed).
void settle(const fs::path& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)syncfs(fd);
        close(fd);
    }
    const timespec pause{0, 200'000'000};
    nanosleep(&pause, nullptr);
}

void cleanup(const fs::path& dir) {
    std::error_code ec;
    for (const char* name : {kInput, kOutput, kCopy, kLog}) fs::remove(dir / name, ec);
}

// Translates once and checks that the translator ran cleanly; prints its report if not.
// Its messages go to a log made new for the run: ext4 writes out a file that was emptied
// on opening when it is closed, which at the translator's exit waits behind the writing
// out of its translation (0.02 to 0.04 s a run on the build machine) and is no part of it.
bool translate(const Options& o, int target, const fs::path& dir, RunResult* result) {
    std::error_code ec;
    fs::remove(dir / kLog, ec);
    RunResult r = run({o.vorandel, std::to_string(target), kBase}, dir.string(), (dir / kLog).string());
    if (result != nullptr) *result = r;
    if (r.started && r.status == 0 && fs::exists(dir / kOutput)) return true;
    std::fprintf(stderr, "benchrun: %s %d %s failed (status %d); its output:\n%s\n", o.vorandel.c_str(),
                 target, kBase, r.status, slurp(dir / kLog).c_str());
    return false;
}

struct Row {
    double cat = 0;
    double vorandel = 0;
    long maxrss_kb = 0;
    std::uintmax_t output_bytes = 0;
    std::string digest;
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return usage(stdout);
    }
    std::optional<Options> parsed = parse(argc, argv);
    if (!parsed) return usage(stderr);
    const Options& o = *parsed;

    if (access(o.vorandel.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "benchrun: no translator at %s (build it, or give --vorandel PATH)\n",
                     o.vorandel.c_str());
        return 1;
    }
    fs::path dir = fs::absolute(o.scratch);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "benchrun: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }

    if (!o.checksums_only) {
        std::printf("translator %s\nscratch    %s\nruns       1 warm-up + %d timed per command, alternating\n\n",
                    o.vorandel.c_str(), dir.c_str(), o.runs);
    }

    std::map<int, std::vector<std::pair<std::string, double>>> cost;  // target -> (size, ms/MB)
    for (const std::string& size : o.sizes) {
        cleanup(dir);
        double gen_start = now();
        std::vector<std::string> genargs{o.gendxf, size, (dir / kInput).string()};
        if (o.newer) genargs.push_back("--newer");
        if (o.curves) genargs.push_back("--curves");
        RunResult gen = run(genargs, dir.string(), "/dev/null");
        double gen_seconds = now() - gen_start;
        if (!gen.started || gen.status != 0) {
            std::fprintf(stderr, "benchrun: %s %s failed (status %d)\n", o.gendxf.c_str(), size.c_str(),
                         gen.status);
            cleanup(dir);
            return 1;
        }
        if (o.binary) {
            // The same drawing in binary form takes the place of the ASCII one.
            const fs::path bin = dir / "BENCH.BIN";
            RunResult conv = run({o.dxf2bin, (dir / kInput).string(), bin.string()}, dir.string(), "/dev/null");
            if (!conv.started || conv.status != 0) {
                std::fprintf(stderr, "benchrun: %s failed (status %d)\n", o.dxf2bin.c_str(), conv.status);
                cleanup(dir);
                return 1;
            }
            fs::rename(bin, dir / kInput);
        }
        std::uintmax_t input_bytes = fs::file_size(dir / kInput);
        double mb = static_cast<double>(input_bytes) / 1e6;
        if (o.checksums_only) {
            std::printf("%s MB  input   %s  %ju\n", size.c_str(), sha256(dir / kInput).c_str(), input_bytes);
        } else {
            std::printf("# %s MB: %ju bytes input%s, generated in %.2f s\n", size.c_str(), input_bytes,
                        o.binary ? " (binary DXF)" : "", gen_seconds);
            std::printf("%8s %6s %9s %11s %7s %8s %7s %10s %12s  %s\n", "size MB", "target", "cat s",
                        "vorandel s", "ratio", "MB/s", "ms/MB", "peak KB", "output B", "sha256 of output");
        }
        std::fflush(stdout);

        for (int target : o.targets) {
            Row row;
            if (o.checksums_only) {
                if (!translate(o, target, dir, nullptr)) {
                    cleanup(dir);
                    return 1;
                }
            } else {
                std::vector<double> cat_times;
                std::vector<double> vorandel_times;
                for (int i = 0; i <= o.runs; ++i) {  // pass 0 is the warm-up
                    if (o.settle) settle(dir);
                    RunResult c = run({"cat", kInput}, dir.string(), (dir / kCopy).string());
                    if (!c.started || c.status != 0) {
                        std::fprintf(stderr, "benchrun: cat failed (status %d)\n", c.status);
                        cleanup(dir);
                        return 1;
                    }
                    RunResult v;
                    if (o.settle) settle(dir);
                    if (!translate(o, target, dir, &v)) {
                        cleanup(dir);
                        return 1;
                    }
                    if (i == 0) continue;
                    cat_times.push_back(c.seconds);
                    vorandel_times.push_back(v.seconds);
                    row.maxrss_kb = std::max(row.maxrss_kb, v.maxrss_kb);
                }
                row.cat = median(cat_times);
                row.vorandel = median(vorandel_times);
            }
            row.output_bytes = fs::file_size(dir / kOutput);
            row.digest = sha256(dir / kOutput);
            if (o.checksums_only) {
                std::printf("%s MB  target %d  %s  %ju\n", size.c_str(), target, row.digest.c_str(),
                            row.output_bytes);
            } else {
                double ms_per_mb = row.vorandel * 1000 / mb;
                cost[target].emplace_back(size, ms_per_mb);
                std::printf("%8s %6d %9.4f %11.4f %7.2f %8.1f %7.3f %10ld %12ju  %s\n", size.c_str(), target,
                            row.cat, row.vorandel, row.cat > 0 ? row.vorandel / row.cat : 0.0,
                            mb / row.vorandel, ms_per_mb, row.maxrss_kb, row.output_bytes, row.digest.c_str());
            }
            std::fflush(stdout);
        }
        if (!o.keep) cleanup(dir);
    }

    if (!o.checksums_only && o.sizes.size() > 1) {
        std::printf("\ncost of vorandel per MB across sizes (flat = linear):\n");
        for (const auto& [target, points] : cost) {
            std::printf("  target %d:", target);
            for (const auto& [size, ms] : points) std::printf("  %s MB %.3f ms/MB", size.c_str(), ms);
            std::printf("\n");
        }
    }
    return 0;
}
