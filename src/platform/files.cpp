#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/dosname.h"
#include "platform/threads.h"

namespace vorandel::platform {

// ---- Names and reasons -----------------------------------------------------------------

namespace {

// The length of the UTF-8 sequence at s[i] that encodes a printable character, or 0.
std::size_t printable_utf8(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c >= 0x20 && c < 0x7f) return 1;
    std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    char32_t cp = c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp <= 0x9F) return 0;  // the C1 controls (CSI among them)
    return len;
}

}  // namespace

std::string escaped(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        if (std::size_t len = printable_utf8(name, i)) {
            out.append(name, i, len);
            i += len;
            continue;
        }
        char oct[5];
        std::snprintf(oct, sizeof oct, "\\%03o", static_cast<unsigned char>(name[i]));
        out += oct;
        ++i;
    }
    return out;
}

namespace {
constexpr int kSymlink = -4;  // a symbolic link where no link is followed
}

std::string reason(int err) {
    switch (err) {
        case kNotRegular: return "Not a regular file";
        case kManyLinks: return "File has more than one link";
        case kWriteShort: return "Write made no progress";
        case kSymlink: return "File is a symbolic link";
        default: return std::strerror(err);
    }
}

// ---- The folder -----------------------------------------------------------------------

namespace {

bool plain_name(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name != "." && name != "..";
}

// Whether `candidate` is a better spelling than `held` for the upper-case name `upper`.
bool better_spelling(const std::string& candidate, const std::string& held, const std::string& upper) {
    if (held == upper) return false;
    return candidate == upper || candidate < held;
}

}  // namespace

Folder Folder::scan() {
    Folder f;
    if (DIR* dir = opendir(".")) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (!plain_name(name)) continue;
            f.add(name);
        }
        closedir(dir);
    }
    return f;
}

void Folder::add(const std::string& name) {
    std::string upper = dos_upper(name);
    auto [it, fresh] = byupper_.try_emplace(upper, name);
    if (!fresh && better_spelling(name, it->second, upper)) it->second = name;
}

std::optional<std::string> Folder::find(std::string_view name) const {
    if (!plain_name(name)) return std::nullopt;
    std::string want(name);
    struct stat st;
    if (lstat(want.c_str(), &st) == 0) return want;
    auto it = byupper_.find(dos_upper(name));
    if (it == byupper_.end()) return std::nullopt;
    return it->second;
}

// ---- Inputs ---------------------------------------------------------------------------

Input open_input(std::string_view name, const Folder& folder) {
    Input in;
    if (!plain_name(name)) {
        in.err = ENOENT;
        return in;
    }
    in.name = folder.find(name).value_or(std::string(name));
    int fd = ::open(in.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        in.err = errno;
        const bool missing = in.err == ENOENT || in.err == ENOTDIR || in.err == ELOOP || in.err == ENXIO ||
                             in.err == ENODEV || in.err == EISDIR;
        in.status = missing ? Input::not_found : Input::unreadable;
        return in;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        in.err = kNotRegular;
        ::close(fd);
        return in;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    in.status = Input::ok;
    in.fd = fd;
    return in;
}

InputSource::~InputSource() {
    if (fd_ >= 0) ::close(fd_);
}

long InputSource::read(char* buf, std::size_t n) {
    for (;;) {
        ssize_t k = ::read(fd_, buf, n);
        if (k >= 0) return static_cast<long>(k);
        if (errno == EINTR) continue;
        err_ = errno;
        return -1;
    }
}

// ---- Temporary names, for the signal handlers -----------------------------------------

namespace {

// A name the handlers remove. `used` is set after the name is complete and cleared
// before the name may change, so that a handler never reads a name being written.
struct Slot {
    volatile std::sig_atomic_t used;
    char name[64];
};
Slot g_slots[16];

int register_name(const std::string& name) {
    if (name.size() >= sizeof g_slots[0].name) return -1;
    for (int i = 0; i < static_cast<int>(std::size(g_slots)); ++i) {
        if (g_slots[i].used) continue;
        std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_slots[i].used = 1;
        return i;
    }
    return -1;
}

void unregister_name(int& slot) {
    if (slot >= 0) g_slots[slot].used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot = -1;
}

// Six characters of [A-Za-z0-9] from the kernel's random source (or, failing that, the
// clock and a counter: the exclusive create makes a clash harmless anyway).
std::string random_suffix() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter = 0;
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        unsigned long v = static_cast<unsigned long>(ts.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 16) ^
                          (++counter * 2654435761u);
        for (auto& b : bytes) b = static_cast<unsigned char>(v >>= 5);
    }
    std::string s;
    for (unsigned char b : bytes) s += kChars[b % 62];
    return s;
}

bool g_unnamed_allowed = true;

// Files without a name (O_TMPFILE) are linked into the folder through /proc.
bool unnamed_available() {
    static const bool available = access("/proc/self/fd", X_OK) == 0;
    return available && g_unnamed_allowed;
}

}  // namespace

void set_unnamed_new_files(bool allowed) { g_unnamed_allowed = allowed; }

void remove_temporary_files() noexcept {
    for (auto& slot : g_slots)
        if (slot.used) ::unlink(slot.name);
}

// ---- New files that replace an old one ---------------------------------------------------

namespace {

// Asks the kernel to start writing bytes `from` to `to` of a file out to the disk, without
// waiting for it.
void writebehind(int fd, std::uint64_t from, std::uint64_t to) {
    (void)sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from), SYNC_FILE_RANGE_WRITE);
}

}  // namespace

// Asks the kernel to start writing out the bytes written so far, on a thread of its own:
// gathering the pages and building the disk's requests costs the thread that asks about a
// sixth of what the writes themselves cost, and the writing thread sets the pace of a
// translation. It never waits for the disk. Stopped before the file is closed.
//
// Given the old file (read-only, `old` >= 0), it first lets go of the old file's pages in
// memory and closes it. Else the rename over the old file frees them, at the very end of
// a translation: 0.02 s for an old output of 184 MB. The old file's bytes stay as they are
// on the disk, and whole until the rename.
class NewFile::Behind {
public:
    explicit Behind(int fd, int old = -1) : fd_(fd), old_(old) {
        const SignalsHeld quiet;
        thread_ = std::thread([this] { run(); });
    }
    ~Behind() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    Behind(const Behind&) = delete;
    Behind& operator=(const Behind&) = delete;

    // The bytes from `from` to `to` are written: to be written out.
    void ask(std::uint64_t from, std::uint64_t to) {
        {
            std::lock_guard lock(m_);
            if (to_ == from_) from_ = from;  // else the range asked before grows
            to_ = to;
        }
        cv_.notify_one();
    }

private:
    void run() {
        if (old_ >= 0) {
            (void)posix_fadvise(old_, 0, 0, POSIX_FADV_DONTNEED);
            ::close(old_);
        }
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return stop_ || to_ > from_; });
            if (stop_) return;  // what is left is written out by the kernel in its time
            const std::uint64_t from = from_, to = to_;
            from_ = to_;
            lock.unlock();
            writebehind(fd_, from, to);
            lock.lock();
        }
    }

    const int fd_;
    const int old_;
    std::mutex m_;
    std::condition_variable cv_;
    std::uint64_t from_ = 0, to_ = 0;  // asked for and not yet passed on
    bool stop_ = false;
    std::thread thread_;
};

NewFile::NewFile() = default;
NewFile::~NewFile() { discard(); }

bool NewFile::fail(int err) {
    if (err_ == 0) err_ = err;
    return false;
}

bool NewFile::open(std::string_view name, mode_t mode, const Folder& folder) {
    discard();
    err_ = 0;
    written_ = started_ = 0;
    alone_ = replaces_ = false;
    if (!plain_name(name)) return fail(EINVAL);
    target_ = folder.find(name).value_or(std::string(name));
    struct stat st;
    replaces_ = lstat(target_.c_str(), &st) == 0;
    if (replaces_ && S_ISDIR(st.st_mode)) return fail(EISDIR);
    mode &= 0777;
    if (unnamed_available()) {
        fd_ = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            unnamed_ = true;
            letgo(st);
            return true;
        }
        // EOPNOTSUPP, EISDIR or EINVAL: the file system (or the kernel) has no O_TMPFILE.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmpname_ = "." + target_ + "." + random_suffix();
        slot_ = register_name(tmpname_);
        fd_ = ::open(tmpname_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            letgo(st);
            return true;
        }
        const int e = errno;
        unregister_name(slot_);
        tmpname_.clear();
        if (e != EEXIST) return fail(e);
    }
    return fail(EEXIST);
}

// An old file of some size that the rename will free (a regular file of one link) has its
// pages let go of while the new one is written, by the thread that writes behind.
void NewFile::letgo(const struct stat& st) {
    if (!replaces_ || !S_ISREG(st.st_mode) || st.st_nlink != 1 || static_cast<std::uint64_t>(st.st_size) < kWriteBehind)
        return;
    const int old = ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (old < 0) return;
    struct stat now;
    if (fstat(old, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        ::close(old);
        return;
    }
    try {
        behind_ = std::make_unique<Behind>(fd_, old);
    } catch (...) {  // no thread to be had (a small address space)
        ::close(old);
        alone_ = true;
    }
}

bool NewFile::write(const char* data, std::size_t n) {
    if (fd_ < 0) return fail(EBADF);
    if (err_) return false;
    while (n > 0) {
        ssize_t k = ::write(fd_, data, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (k == 0) return fail(kWriteShort);
        data += k;
        n -= static_cast<std::size_t>(k);
        written_ += static_cast<std::uint64_t>(k);
    }
    // Written behind, where the file replaces one: every kWriteBehind bytes the disk is
    // asked to start on them, so that a large file does not wait in memory until the end,
    // where the rename over the old file would write it out whole (ext4 does) before it
    // returns. It does not wait for the disk; where there is none (tmpfs), nothing happens.
    // A file under a new name is left to the kernel, as any other: asking for it costs a
    // translation of 300 MB some 0.02 s of 0.24.
    if (replaces_ && written_ - started_ >= kWriteBehind) {
        if (!behind_ && !alone_) {
            try {
                behind_ = std::make_unique<Behind>(fd_);
            } catch (...) {  // no thread to be had (a small address space)
                alone_ = true;
            }
        }
        if (behind_)
            behind_->ask(started_, written_);
        else
            writebehind(fd_, started_, written_);
        started_ = written_;
    }
    return true;
}

bool NewFile::commit() {
    if (fd_ < 0) return fail(EBADF);
    if (err_) {
        discard();
        return false;
    }
    if (unnamed_) {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0;; ++attempt) {
            tmpname_ = "." + target_ + "." + random_suffix();
            slot_ = register_name(tmpname_);
            if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, tmpname_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
            const int e = errno;
            unregister_name(slot_);
            tmpname_.clear();
            if (e != EEXIST || attempt == 100) {
                fail(e);
                discard();
                return false;
            }
        }
    }
    behind_.reset();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail(errno);
        discard();
        return false;
    }
    if (::rename(tmpname_.c_str(), target_.c_str()) != 0) {
        fail(errno);
        discard();
        return false;
    }
    unregister_name(slot_);
    tmpname_.clear();
    unnamed_ = false;
    return true;
}

void NewFile::discard() {
    behind_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    unregister_name(slot_);
    if (!tmpname_.empty()) ::unlink(tmpname_.c_str());
    tmpname_.clear();
    unnamed_ = false;
}

// ---- The log ------------------------------------------------------------------------------

Appended open_append_file(std::string_view name, const Folder& folder) {
    Appended a;
    if (!plain_name(name)) {
        a.err = EINVAL;
        return a;
    }
    const std::string target = folder.find(name).value_or(std::string(name));
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 3 && a.fd < 0; ++attempt) {
        a.fd = ::open(target.c_str(), flags);
        if (a.fd >= 0 || errno != ENOENT) break;
        a.fd = ::open(target.c_str(), flags | O_CREAT | O_EXCL, 0666);
        a.created = a.fd >= 0;
        if (a.fd < 0 && errno != EEXIST) break;  // EEXIST: made by someone else meanwhile
    }
    if (a.fd < 0) {
        a.err = errno == ELOOP ? kSymlink : errno == ENXIO ? kNotRegular : errno;
        return a;
    }
    struct stat st;
    const bool statted = fstat(a.fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        a.err = !statted ? errno : S_ISREG(st.st_mode) ? kManyLinks : kNotRegular;
        ::close(a.fd);
        a.fd = -1;
        a.created = false;
        return a;
    }
    int fl = fcntl(a.fd, F_GETFL);
    if (fl >= 0) fcntl(a.fd, F_SETFL, fl & ~O_NONBLOCK);
    return a;
}

// ---- The work folder -----------------------------------------------------------------------

WorkFolder::WorkFolder() {
    std::string tried;
    for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR", static_cast<const char*>(nullptr)}) {
        std::string base = "/tmp";
        if (var) {
            const char* v = std::getenv(var);
            if (!v || v[0] != '/') continue;
            base = v;
        }
        std::string templ = base + "/vorandel-XXXXXX";
        if (char* made = mkdtemp(templ.data())) {
            path_ = made;
            owned_ = true;
            return;
        }
        tried = base + ": " + std::strerror(errno);
    }
    throw std::runtime_error("cannot make a work folder in " + tried);
}

WorkFolder::WorkFolder(std::string existing) : path_(std::move(existing)) {}

WorkFolder::~WorkFolder() { remove(); }

void WorkFolder::remove() {
    if (!owned_) return;
    owned_ = false;
    if (DIR* dir = opendir(path_.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string_view n = e->d_name;
            if (n == "." || n == "..") continue;
            ::unlink(file(n).c_str());
        }
        closedir(dir);
    }
    ::rmdir(path_.c_str());
}

FileSink::~FileSink() { close(); }

bool FileSink::write(const char* data, std::size_t n) {
    while (n > 0 && err_ == 0) {
        ssize_t k = ::write(fd_, data, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            err_ = k < 0 ? errno : kWriteShort;
            break;
        }
        data += k;
        n -= static_cast<std::size_t>(k);
    }
    return err_ == 0;
}

bool FileSink::close() {
    if (fd_ < 0) return err_ == 0;
    if (::close(fd_) != 0 && err_ == 0) err_ = errno;
    fd_ = -1;
    return err_ == 0;
}

int create_work_file(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int open_work_file(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }

int write_work_file(const std::string& path, std::string_view text) {
    int fd = create_work_file(path);
    if (fd < 0) return errno;
    FileSink sink(fd);
    {
        DosWriter writer(sink, 64 * 1024);
        writer.put_text(text);
        writer.flush();
    }
    sink.close();
    return sink.error();
}

// ---- The command line's signals ------------------------------------------------------------

namespace {

extern "C" void on_fatal_signal(int signo) {
    remove_temporary_files();
    // SA_RESETHAND has restored the default: the signal, blocked while the handler runs,
    // ends the program as soon as the handler returns.
    std::raise(signo);
}

}  // namespace

void install_cleanup_handlers() {
    for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) {
        struct sigaction sa = {};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(signo, &sa, nullptr);
    }
}

}  // namespace vorandel::platform
