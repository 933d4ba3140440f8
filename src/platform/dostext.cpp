#include "platform/dostext.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unistd.h>

#include "platform/spill.h"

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

// ---- The line scan -------------------------------------------------------------------
//
// One pass per block finds every LF and every CR that no LF follows. The LFs go into the
// index without a branch per LF: each step writes as many entries as a step can hold at
// most in the common case (4 for 16 bytes, 12 for 64) and advances by the number found,
// so that lines of any length mix cost no mispredicted loop exits; a step with more LFs
// than that (lines under 4 bytes) writes the rest in a loop.

namespace {

// The scalar scan, for the bytes a vector step cannot take (the tail, and a vector
// step's lookahead past the end of what is held).
DosReader::ScanStop scan_bytes(const char* b, std::size_t base, std::size_t i, std::size_t to, std::size_t end,
                               std::uint32_t* out) {
    for (; i < to; ++i) {
        char c = b[i];
        if (c == '\n') {
            *out++ = static_cast<std::uint32_t>(i - base);
        } else if (c == '\r' && !(i + 1 < end && b[i + 1] == '\n')) {
            return {out, i};
        }
    }
    return {out, to};
}

#if defined(__SSE2__)
// Bits set in a 16-bit mask, by table (POPCNT is not part of the x86-64 baseline).
constexpr std::array<std::uint8_t, 256> kBits = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>((i & 1) + t[i >> 1]);
    return t;
}();

// The lowest set bit's position; `guard` keeps the argument away from 0 once the mask is
// used up (the entries written then lie past the count and are overwritten later).
inline unsigned lowbit(std::uint64_t m, std::uint64_t guard) { return static_cast<unsigned>(__builtin_ctzll(m | guard)); }

DosReader::ScanStop scan_sse2(const char* b, std::size_t base, std::size_t i, std::size_t to, std::size_t end,
                              std::uint32_t* out) {
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    while (i + 16 <= to && i + 16 < end) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        std::uint32_t lf = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs)));
        std::uint32_t cr = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, crs)));
        if (cr) {
            std::uint32_t lf_next = (lf >> 1) | (b[i + 16] == '\n' ? 0x8000u : 0u);
            if (cr & ~lf_next) return scan_bytes(b, base, i, to, end, out);  // finds the stray CR
        }
        const std::uint32_t off = static_cast<std::uint32_t>(i - base);
        const unsigned count = kBits[lf & 0xFF] + kBits[lf >> 8];
        std::uint64_t m = lf;
        out[0] = off + lowbit(m, 1u << 16);
        m &= m - 1;
        out[1] = off + lowbit(m, 1u << 16);
        m &= m - 1;
        out[2] = off + lowbit(m, 1u << 16);
        m &= m - 1;
        out[3] = off + lowbit(m, 1u << 16);
        if (count > 4) {
            m &= m - 1;
            for (std::uint32_t* o = out + 4; m; m &= m - 1) *o++ = off + lowbit(m, 0);
        }
        out += count;
        i += 16;
    }
    return scan_bytes(b, base, i, to, end, out);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORANDEL_AVX2 1
__attribute__((target("avx2,bmi,bmi2,popcnt"))) DosReader::ScanStop scan_avx2(const char* b, std::size_t base,
                                                                              std::size_t i, std::size_t to,
                                                                              std::size_t end, std::uint32_t* out) {
    const __m256i lfs = _mm256_set1_epi8('\n');
    const __m256i crs = _mm256_set1_epi8('\r');
    // 64 bytes a step: about 9 LFs with lines of 7 bytes, more than 12 in 1 step of 1400.
    while (i + 64 <= to && i + 64 < end) {
        const __m256i* p = reinterpret_cast<const __m256i*>(b + i);
        const __m256i* q = reinterpret_cast<const __m256i*>(b + i + 1);  // the byte after each
        __m256i v0 = _mm256_loadu_si256(p), v1 = _mm256_loadu_si256(p + 1);
        __m256i stray = _mm256_or_si256(
            _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(q), lfs), _mm256_cmpeq_epi8(v0, crs)),
            _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(q + 1), lfs), _mm256_cmpeq_epi8(v1, crs)));
        if (!_mm256_testz_si256(stray, stray)) return scan_bytes(b, base, i, to, end, out);  // finds the stray CR
        std::uint64_t m = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, lfs))) |
                          std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v1, lfs)))}
                              << 32;
        const std::uint32_t off = static_cast<std::uint32_t>(i - base);
        const auto count = static_cast<unsigned>(_mm_popcnt_u64(m));
#pragma GCC unroll 12
        for (int k = 0; k < 12; ++k) {  // unrolled: no branch per LF
            out[k] = off + static_cast<std::uint32_t>(_tzcnt_u64(m));
            m = _blsr_u64(m);
        }
        if (count > 12)
            for (std::uint32_t* o = out + 12; m; m = _blsr_u64(m)) *o++ = off + static_cast<std::uint32_t>(_tzcnt_u64(m));
        out += count;
        i += 64;
    }
    return scan_bytes(b, base, i, to, end, out);
}
#endif

#if defined(VORANDEL_AVX2)
__attribute__((target("avx2,bmi"))) bool contains_avx2(const char* s, std::size_t n, const char* w,
                                                        std::size_t k) {
    const __m256i first = _mm256_set1_epi8(w[0]);
    const __m256i last = _mm256_set1_epi8(w[k - 1]);
    std::size_t i = 0;
    // Starts i to i + 31, whose last bytes end before the text does.
    for (; i + k - 1 + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + k - 1));
        auto mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(s + at + 1, w + 1, k - 2) == 0) return true;
        }
    }
    return memmem(s + i, n - i, w, k) != nullptr;
}
#endif

}  // namespace

bool contains(std::string_view text, std::string_view word) {
    if (word.empty()) return true;
#if defined(VORANDEL_AVX2)
    if (word.size() >= 2 && DosReader::avx2_available())
        return contains_avx2(text.data(), text.size(), word.data(), word.size());
#endif
    return memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
}

bool DosReader::avx2_available() {
#if defined(VORANDEL_AVX2)
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                            __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return has;
#else
    return false;
#endif
}

DosReader::DosReader(ByteSource& src, std::size_t block, Scan scan, std::size_t longline)
    : src_(src),
      block_(std::max<std::size_t>(block, 16)),
      ends_(new std::uint32_t[block_ + 1 + 40]),
      longline_(std::max(longline, kShortestLongLine)) {
#if defined(VORANDEL_AVX2)
    if (scan != Scan::portable && avx2_available()) {
        scanfn_ = scan_avx2;
        scanused_ = Scan::avx2;
    } else
#endif
    {
        (void)scan;
#if defined(__SSE2__)
        scanfn_ = scan_sse2;
#else
        scanfn_ = scan_bytes;
#endif
        scanused_ = Scan::portable;
    }
    allocate(kFront + block_, nullptr, 0);
    buf_ = mem_.get() + kFront;
    at_ = buf_;
    cur_ = lim_ = ends_.get();
    base_ = buf_;
}

void DosReader::restart() {
    buf_ = mem_.get() + kFront;
    at_ = buf_;
    base_ = buf_;
    cur_ = lim_ = ends_.get();
    scanto_ = end_ = 0;
    done_ = false;
    taken_ = dropped_ = 0;
    long_.reset();
    longlim_ = nullptr;
    longpending_ = false;
}

void PageFree::operator()(char* p) const { std::free(p); }

PageMemory pagealloc(std::size_t n) {
    n = (std::max<std::size_t>(n, 1) + 4095) & ~std::size_t{4095};
    char* p = static_cast<char*>(std::aligned_alloc(4096, n));
    if (!p) throw std::bad_alloc();
    return PageMemory(p);
}

// New memory of `cap` bytes, with the `n` bytes at `keep` copied to kSlack bytes from its
// start. The front is zeroed: bytes before buf_ are zero or old text, so that a load
// reaching kSlack bytes back from a line reads defined bytes.
void DosReader::allocate(std::size_t cap, const char* keep, std::size_t n) {
    PageMemory mem = pagealloc(cap);
    std::memset(mem.get(), 0, kFront);
    if (n) std::memcpy(mem.get() + kSlack, keep, n);
    mem_ = std::move(mem);
    cap_ = cap;
    buf_ = mem_.get() + kSlack;
}

bool DosReader::readline_slow(std::string_view& line) {
    for (;;) {
        if (longpending_) {
            line = long_->head();
            lim_ = longlim_;
            longpending_ = false;
            return true;
        }
        if (cur_ != lim_) return readline(line);
        if (!fill()) {
            const char* end = buf_ + end_;
            if (at_ == end) return false;
            line = std::string_view(at_, static_cast<std::size_t>(end - at_));  // last line without LF
            at_ = end;
            scanto_ = end_;
            return true;
        }
    }
}

// Makes room and reads the next block. Returns false when nothing more came.
bool DosReader::fill() {
    if (done_) return false;
    if (hook_) hook_(hookctx_);
    long_.reset();  // whoever still needs it took a share in the hook
    // Everything before at_ has been handed out; what is held is the start of a line
    // that has no LF yet (and perhaps a CR whose successor is not known yet).
    std::size_t begin = static_cast<std::size_t>(at_ - buf_);
    std::size_t held = end_ - begin;
    const char* data = buf_ + begin;
    scanto_ -= begin;
    end_ = held;
    if (held > longline_) return spill(data, held);
    char* mem = mem_.get();
    if (held + kSlack <= kFront) {  // the usual case: the block is read to the page after it
        char* to = mem + kFront - held;
        std::memmove(to, data, held);
        buf_ = to;
    } else if (kSlack + held + block_ > cap_) {  // a long line: doubling keeps the copying linear
        allocate(std::max(cap_ * 2, kSlack + held + block_), data, held);
    } else {  // a long line, moved to the start once
        if (data != mem + kSlack) std::memmove(mem + kSlack, data, held);
        buf_ = mem + kSlack;
    }
    buf_[-1] = '\n';  // the byte before a line is always an LF (kSlack)
    cur_ = lim_ = ends_.get();
    at_ = buf_;
    long n = src_.read(buf_ + end_, block_);
    std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (n <= 0) done_ = true;
    if (const void* z = std::memchr(buf_ + end_, 26, len)) {  // Ctrl-Z ends the text
        len = static_cast<std::size_t>(static_cast<const char*>(z) - (buf_ + end_));
        done_ = true;
    }
    end_ += len;
    taken_ += len;
    // A CR as the last byte may yet be followed by an LF: check it with the next block.
    std::size_t to = end_;
    if (!done_ && to > scanto_ && buf_[to - 1] == '\r') --to;
    scanto_ = scan(scanto_, to);
    return n > 0;
}

// The line that starts at `data` (`held` bytes, checked up to scanto_, no LF among them)
// is too long to hold: its first longline_ bytes become the head of a LongLine, and the
// rest goes to its tail as the blocks come, each checked as fill() checks them, up to the
// LF (or the end of the input). The lines after it in the last block are indexed as
// usual and handed out after it. Returns true: the line came.
bool DosReader::spill(const char* data, std::size_t held) {
    auto line = std::make_shared<LongLine>(std::string_view(data, longline_));
    std::size_t checked = scanto_;  // of `data`; at most a CR at its end is not
    line->appendtail(data + longline_, checked - longline_);
    char* const front = mem_.get() + kFront;  // each block lands on the page after the front
    for (;;) {
        const std::size_t unchecked = held - checked;  // 0, or 1: a CR
        std::memmove(front - unchecked, data + checked, unchecked);
        buf_ = front - unchecked;
        buf_[-1] = '\n';
        end_ = unchecked;
        long n = src_.read(buf_ + end_, block_);
        std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n <= 0) done_ = true;
        if (const void* z = std::memchr(buf_ + end_, 26, len)) {
            len = static_cast<std::size_t>(static_cast<const char*>(z) - (buf_ + end_));
            done_ = true;
        }
        end_ += len;
        std::size_t to = end_;
        if (!done_ && to > 0 && buf_[to - 1] == '\r') --to;
        to = scan(0, to);
        if (cur_ != lim_) {  // the line's LF: it ends in CR LF, an LF alone made so
            const char* stop = base_ + *cur_++;
            const std::size_t body = static_cast<std::size_t>(stop - buf_) - 1;
            const bool crlf = body > 0 && buf_[body - 1] == '\r';
            line->appendtail(buf_, crlf ? body - 1 : body);
            line->appendtail("\r\n", 2);
            at_ = stop;
            scanto_ = to;
            break;
        }
        line->appendtail(buf_, to);
        if (done_) {  // the last line of the input, without an LF
            at_ = buf_ + end_;
            scanto_ = end_;
            break;
        }
        data = buf_;
        held = end_;
        checked = to;
    }
    long_ = std::move(line);
    longlim_ = lim_;
    lim_ = cur_;
    longpending_ = true;
    return true;
}

// Indexes the LFs of [from, to) and removes every CR there that is not followed by an
// LF. Returns the new end of the checked bytes (less the CRs removed).
std::size_t DosReader::scan(std::size_t from, std::size_t to) {
    std::uint32_t* out = ends_.get();
    std::size_t i = from;
    for (;;) {
        ScanStop s = scanfn_(buf_, from, i, to, end_, out);
        out = s.out;
        if (s.at == to) break;
        to = dropcrs(s.at, to);
        i = s.at;
    }
    cur_ = ends_.get();
    lim_ = out;
    base_ = buf_ + from + 1;
    return to;
}

// Removes the CRs of [from, to) that are not followed by an LF, moving the rest of the
// held bytes down. Returns the new `to`.
std::size_t DosReader::dropcrs(std::size_t from, std::size_t to) {
    char* b = buf_;
    std::size_t out = from;
    for (std::size_t in = from; in < to; ++in) {
        if (b[in] == '\r' && !(in + 1 < end_ && b[in + 1] == '\n')) continue;
        b[out++] = b[in];
    }
    std::size_t removed = to - out;
    std::memmove(b + out, b + to, end_ - to);
    end_ -= removed;
    taken_ -= removed;
    dropped_ += removed;
    return out;
}

bool RoomText::write(const char* data, std::size_t n) {
    if (n == 0) return true;
    std::size_t got = 0;
    std::memcpy(room(n, got), data, n);
    size_ += n;
    return true;
}

char* RoomText::room(std::size_t want, std::size_t& got) {
    if (cap_ - size_ < want) grow(size_ + want);
    got = cap_ - size_;
    return data_.get() + size_;
}

void RoomText::grow(std::size_t n) {
    const std::size_t cap = std::max(n, cap_ * 2);
    auto data = std::make_unique_for_overwrite<char[]>(cap);
    if (size_) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    cap_ = cap;
}

DosWriter::DosWriter(ByteSink& sink, std::size_t block)
    : sink_(sink),
      buf_(pagealloc(std::max<std::size_t>(block, 16))),
      b_(buf_.get()),
      cap_(std::max<std::size_t>(block, 16)) {}

namespace {
char g_noroom[1];  // where a writer without lent room points: it holds nothing
}  // namespace

DosWriter::DosWriter(RoomSink& sink) : sink_(sink), room_(&sink), b_(g_noroom), cap_(0) {}

DosWriter::~DosWriter() { flush(); }

// Hands the buffer to the sink; lent room is taken anew.
void DosWriter::drain() {
    if (room_) {
        room_->used(len_);
        len_ = 0;
        b_ = room_->room(1, cap_);
        return;
    }
    if (len_ > 0 && !failed_ && !sink_.write(b_, len_)) failed_ = true;
    len_ = 0;
}

// What does not fit in the buffer's room: fills it, writes it, and so on.
void DosWriter::append_long(const char* p, std::size_t n) {
    if (!room_ && n >= cap_ && len_ == 0) {  // a long run goes straight to the sink
        if (!failed_ && !sink_.write(p, n)) failed_ = true;
        return;
    }
    while (n > 0) {
        if (len_ == cap_) drain();
        std::size_t k = std::min(n, cap_ - len_);
        std::memcpy(b_ + len_, p, k);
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

// A line without a line end: the last of the input, or a long line's head.
void DosWriter::put_unended(const char* p, std::size_t n) {
    if (auto line = LongLine::find(std::string_view(p, n))) {
        settle();
        line->putto(*this);
        return;
    }
    put_run(p, n);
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

void DosWriter::put_dos_through(std::string_view text) {
    settle();
    // Short: it joins the buffer. From 64 KB on a write of its own costs less than the copy.
    // In lent room it is copied all the same.
    if (room_ || (text.size() < (std::size_t{64} << 10) && text.size() <= (cap_ - len_) / 2)) {
        append(text.data(), text.size());
        return;
    }
    drain();
    if (!text.empty() && !failed_ && !sink_.write(text.data(), text.size())) failed_ = true;
}

bool DosWriter::flush() {
    settle();
    if (room_) {  // what is written is the sink's; the rest of the room goes back
        if (len_ > 0) room_->used(len_);
        len_ = cap_ = 0;
        b_ = g_noroom;
        return true;
    }
    drain();
    return !failed_;
}

}  // namespace vorandel::platform
