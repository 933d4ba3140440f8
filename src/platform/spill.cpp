#include "platform/spill.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace vorandel::platform {

int unnamed_file() {
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir && dir[0] == '/' ? dir : "/tmp";
    int fd = ::open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string templ = base + "/.vorandel-spill-XXXXXX";
    fd = mkostemp(templ.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(templ.c_str());
    return fd;
}

SpillText::~SpillText() {
    if (fd_ >= 0) ::close(fd_);
}

// Writes to the file at the end of its part; false (and nothing counted) on failure.
bool SpillText::tofile(const char* p, std::size_t n) {
    if (nofile_) return false;
    if (fd_ < 0 && (fd_ = unnamed_file()) < 0) {
        nofile_ = true;
        return false;
    }
    std::uint64_t at = filed_;
    while (n > 0) {
        ssize_t k = ::pwrite(fd_, p, n, static_cast<off_t>(at));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            nofile_ = true;  // a full disk: memory it is, as before the file
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
        at += static_cast<std::uint64_t>(k);
    }
    filed_ = at;
    return true;
}

void SpillText::append_long(const char* p, std::size_t n) {
    // The memory part goes to the file first, since the file part comes before it.
    if (!mem_.empty()) {
        if (!tofile(mem_.data(), mem_.size())) {
            mem_.append(p, n);
            return;
        }
        mem_.clear();
    }
    if (n > limit_ && tofile(p, n)) return;
    mem_.append(p, n);
}

void SpillText::visit(bool (*fn)(void*, std::string_view), void* context) const {
    if (filed_ > 0) {
        constexpr std::size_t kChunk = 1 << 20;
        std::unique_ptr<char[]> buf(new char[kChunk]);
        std::uint64_t at = 0;
        while (at < filed_) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, filed_ - at));
            ssize_t k = ::pread(fd_, buf.get(), want, static_cast<off_t>(at));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) throw std::runtime_error(std::string("cannot read back held text: ") + std::strerror(k < 0 ? errno : EIO));
            if (!fn(context, std::string_view(buf.get(), static_cast<std::size_t>(k)))) return;
            at += static_cast<std::uint64_t>(k);
        }
    }
    if (!mem_.empty()) fn(context, mem_);
}

void SpillText::putto(DosWriter& w) const {
    each([&w](std::string_view piece) {
        w.put_dos(piece);
        return true;
    });
}

// The heads of every long line alive, in a list of their own: a handful at a time at most
// (the groups a translation holds), looked up only for lines without an LF at their end.
namespace {
std::mutex& registrylock() {
    static std::mutex m;
    return m;
}
LongLine*& registryfirst() {
    static LongLine* first = nullptr;
    return first;
}
}  // namespace

static_assert(LongLine::kFront >= DosReader::kSlack);

LongLine::LongLine(std::string_view head) : head_(pagealloc(kFront + head.size())), headsize_(head.size()) {
    std::memset(head_.get(), '\n', kFront);
    std::memcpy(head_.get() + kFront, head.data(), head.size());
    std::lock_guard<std::mutex> hold(registrylock());
    next_ = registryfirst();
    if (next_) next_->prev_ = this;
    registryfirst() = this;
}

LongLine::~LongLine() {
    std::lock_guard<std::mutex> hold(registrylock());
    if (prev_)
        prev_->next_ = next_;
    else
        registryfirst() = next_;
    if (next_) next_->prev_ = prev_;
}

std::shared_ptr<const LongLine> LongLine::find(std::string_view view) {
    std::lock_guard<std::mutex> hold(registrylock());
    for (LongLine* l = registryfirst(); l; l = l->next_)
        if (l->head().data() == view.data() && l->headsize_ == view.size()) return l->weak_from_this().lock();
    return nullptr;
}

void LongLine::putto(DosWriter& w) const {
    each([&w](std::string_view piece) {
        w.put_dos(piece);
        return true;
    });
}

void LongLine::appendto(SpillText& text) const {
    each([&text](std::string_view piece) {
        text.append(piece);
        return true;
    });
}

}  // namespace vorandel::platform
