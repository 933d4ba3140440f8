#include "platform/dostext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    : src_(src),
      block_(std::max<std::size_t>(block, 16)),
      buf_(new char[block_ * 2]),
      cap_(block_ * 2),
      ends_(new std::uint32_t[block_ + 1]) {}

bool DosReader::readline_slow(std::string_view& line) {
    for (;;) {
        if (next_ < count_) return readline(line);
        if (!fill()) {
            if (begin_ == end_) return false;
            line = std::string_view(buf_.get() + begin_, end_ - begin_);  // last line without LF
            begin_ = end_;
            scanto_ = end_;
            return true;
        }
    }
}

// Makes room and reads the next block. Returns false when nothing more came.
bool DosReader::fill() {
    if (done_) return false;
    if (hook_) hook_(hookctx_);
    // Everything before begin_ has been handed out; what is held is the start of a line
    // that has no LF yet (and perhaps a CR whose successor is not known yet).
    std::size_t held = end_ - begin_;
    if (begin_ > 0) {
        std::memmove(buf_.get(), buf_.get() + begin_, held);
        scanto_ -= begin_;
        begin_ = 0;
        end_ = held;
    }
    count_ = 0;
    next_ = 0;
    if (cap_ - end_ < block_) {  // a long line: grow by doubling, so copying stays linear
        std::size_t cap = std::max(cap_ * 2, held + block_);
        std::unique_ptr<char[]> bigger(new char[cap]);
        std::memcpy(bigger.get(), buf_.get(), held);
        buf_ = std::move(bigger);
        cap_ = cap;
    }
    long n = src_.read(buf_.get() + end_, block_);
    std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (n <= 0) done_ = true;
    if (const void* z = std::memchr(buf_.get() + end_, 26, len)) {  // Ctrl-Z ends the text
        len = static_cast<std::size_t>(static_cast<const char*>(z) - (buf_.get() + end_));
        done_ = true;
    }
    end_ += len;
    // A CR as the last byte may yet be followed by an LF: check it with the next block.
    std::size_t to = end_;
    if (!done_ && to > scanto_ && buf_[to - 1] == '\r') --to;
    base_ = scanto_;
    scanto_ = scan(scanto_, to);
    return n > 0;
}

// Indexes the LFs of [from, to) and removes every CR there that is not followed by an
// LF. Returns the new end of the checked bytes (less the CRs removed).
std::size_t DosReader::scan(std::size_t from, std::size_t to) {
    const char* b = buf_.get();
    std::uint32_t* ends = ends_.get();
    std::size_t count = 0;  // at most one LF per byte of the block, which ends_ holds
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    while (i + 16 <= to && i + 16 < end_) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs)));
        unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, crs)));
        if (cr) {
            unsigned lf_next = (lf >> 1) | (b[i + 16] == '\n' ? 0x8000u : 0u);
            if (unsigned stray = cr & ~lf_next) {
                std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(stray));
                lf &= (1u << (at - i)) - 1;  // the LFs before the stray CR
                while (lf) {
                    ends[count++] = static_cast<std::uint32_t>(i - from + static_cast<unsigned>(__builtin_ctz(lf)));
                    lf &= lf - 1;
                }
                to = dropcrs(at, to);
                b = buf_.get();
                i = at;
                continue;
            }
        }
        while (lf) {
            ends[count++] = static_cast<std::uint32_t>(i - from + static_cast<unsigned>(__builtin_ctz(lf)));
            lf &= lf - 1;
        }
        i += 16;
    }
#endif
    for (; i < to; ++i) {
        char c = b[i];
        if (c == '\n') {
            ends[count++] = static_cast<std::uint32_t>(i - from);
        } else if (c == '\r' && !(i + 1 < end_ && b[i + 1] == '\n')) {
            to = dropcrs(i, to);
            --i;
        }
    }
    count_ = count;
    return to;
}

// Removes the CRs of [from, to) that are not followed by an LF, moving the rest of the
// held bytes down. Returns the new `to`.
std::size_t DosReader::dropcrs(std::size_t from, std::size_t to) {
    char* b = buf_.get();
    std::size_t out = from;
    for (std::size_t in = from; in < to; ++in) {
        if (b[in] == '\r' && !(in + 1 < end_ && b[in + 1] == '\n')) continue;
        b[out++] = b[in];
    }
    std::size_t removed = to - out;
    std::memmove(b + out, b + to, end_ - to);
    end_ -= removed;
    return out;
}

DosWriter::DosWriter(ByteSink& sink, std::size_t block)
    : sink_(sink), buf_(new char[std::max<std::size_t>(block, 16)]), cap_(std::max<std::size_t>(block, 16)) {}

DosWriter::~DosWriter() { flush(); }

void DosWriter::drain() {
    if (len_ > 0 && !failed_ && !sink_.write(buf_.get(), len_)) failed_ = true;
    len_ = 0;
}

void DosWriter::append(const char* p, std::size_t n) {
    if (n >= cap_ && len_ == 0) {  // a long run goes straight to the sink
        if (!failed_ && !sink_.write(p, n)) failed_ = true;
        return;
    }
    while (n > 0) {
        if (len_ == cap_) drain();
        std::size_t k = std::min(n, cap_ - len_);
        std::memcpy(buf_.get() + len_, p, k);
        len_ += k;
        p += k;
        n -= k;
    }
}

void DosWriter::settle_run() {
    const char* p = run_begin_;
    std::size_t n = static_cast<std::size_t>(run_end_ - run_begin_);
    run_begin_ = run_end_ = nullptr;
    append(p, n);
}

void DosWriter::put_text(std::string_view text) {
    settle();
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t nl = text.find('\n', i);
        if (nl == std::string_view::npos) {
            append(text.data() + i, text.size() - i);
            return;
        }
        bool has_cr = nl > 0 && text[nl - 1] == '\r';
        append(text.data() + i, nl - i);
        append(has_cr ? "\n" : "\r\n", has_cr ? 1 : 2);
        i = nl + 1;
    }
}

bool DosWriter::flush() {
    settle();
    drain();
    return !failed_;
}

}  // namespace vorandel::platform
