#include "platform/dostext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vorandel::platform {

long MemorySource::read(char* buf, std::size_t n) {
    std::size_t k = std::min(n, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
}

FdSource::~FdSource() {
    if (fd_ >= 0) ::close(fd_);
}

long FdSource::read(char* buf, std::size_t n) {
    for (;;) {
        ssize_t k = ::read(fd_, buf, n);
        if (k >= 0) return static_cast<long>(k);
        if (errno != EINTR) return -1;
    }
}

FdSink::~FdSink() { close(); }

bool FdSink::write(const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::write(fd_, data, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool FdSink::close() {
    if (fd_ < 0) return true;
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0;
}

DosReader::DosReader(ByteSource& src, std::size_t block)
    : src_(src), block_(std::max<std::size_t>(block, 16)), buf_(new char[block_ * 2]), cap_(block_ * 2) {}

bool DosReader::readline(std::string_view& line) {
    for (;;) {
        const char* base = buf_.get();
        std::size_t from = begin_ + scanned_;
        if (const void* nl = std::memchr(base + from, '\n', end_ - from)) {
            std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(nl) - base) + 1;
            line = std::string_view(base + begin_, stop - begin_);
            begin_ = stop;
            scanned_ = 0;
            return true;
        }
        scanned_ = end_ - begin_;
        if (done_ || !fill()) {
            if (begin_ == end_) return false;
            line = std::string_view(buf_.get() + begin_, end_ - begin_);  // last line without LF
            begin_ = end_;
            scanned_ = 0;
            return true;
        }
    }
}

// Makes room and reads the next block. Returns false when nothing more can come.
bool DosReader::fill() {
    if (done_) return false;
    if (hook_) hook_(hookctx_);
    std::size_t held = end_ - begin_;
    if (begin_ > 0) {
        std::memmove(buf_.get(), buf_.get() + begin_, held);
        begin_ = 0;
        end_ = held;
    }
    if (cap_ - end_ < block_) {  // a long line: grow by doubling, so copying stays linear
        std::size_t cap = std::max(cap_ * 2, held + block_);
        std::unique_ptr<char[]> bigger(new char[cap]);
        std::memcpy(bigger.get(), buf_.get(), held);
        buf_ = std::move(bigger);
        cap_ = cap;
    }
    for (;;) {
        long n = src_.read(buf_.get() + end_, cap_ - end_);
        if (n <= 0) {
            done_ = true;
            return false;
        }
        char* chunk = buf_.get() + end_;
        std::size_t len = static_cast<std::size_t>(n);
        if (const void* z = std::memchr(chunk, 26, len)) {  // Ctrl-Z ends the text
            len = static_cast<std::size_t>(static_cast<const char*>(z) - chunk);
            done_ = true;
        }
        // Drop every CR, compacting the chunk in place.
        if (char* cr = static_cast<char*>(std::memchr(chunk, '\r', len))) {
            char* out = cr;
            const char* in = cr + 1;
            const char* stop = chunk + len;
            while (in < stop) {
                const char* next = static_cast<const char*>(std::memchr(in, '\r', static_cast<std::size_t>(stop - in)));
                const char* run_end = next ? next : stop;
                std::size_t run = static_cast<std::size_t>(run_end - in);
                std::memmove(out, in, run);
                out += run;
                in = run_end + 1;
            }
            len = static_cast<std::size_t>(out - chunk);
        }
        end_ += len;
        if (len > 0 || done_) return len > 0;
    }
}

DosWriter::DosWriter(ByteSink& sink, std::size_t block)
    : sink_(sink), buf_(new char[std::max<std::size_t>(block, 16)]), cap_(std::max<std::size_t>(block, 16)) {}

DosWriter::~DosWriter() { flush(); }

void DosWriter::drain() {
    if (len_ > 0 && !failed_ && !sink_.write(buf_.get(), len_)) failed_ = true;
    len_ = 0;
}

void DosWriter::put_text(std::string_view text) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::size_t run = nl == std::string_view::npos ? text.size() : nl;
        while (run > 0) {
            if (len_ == cap_) drain();
            std::size_t k = std::min(run, cap_ - len_);
            std::memcpy(buf_.get() + len_, text.data(), k);
            len_ += k;
            text.remove_prefix(k);
            run -= k;
        }
        if (nl != std::string_view::npos) {
            if (cap_ - len_ < 2) drain();
            buf_[len_++] = '\r';
            buf_[len_++] = '\n';
            text.remove_prefix(1);
        }
    }
}

bool DosWriter::flush() {
    drain();
    return !failed_;
}

}  // namespace vorandel::platform
