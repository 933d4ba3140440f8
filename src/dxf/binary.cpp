#include "dxf/binary.h"
#include "dxf/rawblocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "geom/number.h"
#include "platform/threads.h"

namespace vorandel::dxf {

namespace {

static_assert(std::endian::native == std::endian::little, "values are read as little-endian words");

enum Form : std::uint8_t { unknown, string, real, int16, int32, int64, onebyte, chunk };

// The value form of every code a DXF file holds (the ranges of the DXF references; codes
// 280 to 289 and 370 to 389 are 16-bit in binary files, whatever the references call them).
constexpr int kCodes = 1080;
struct Tables {
    std::array<Form, kCodes> form{};
    struct Line {
        char text[6];
        std::uint8_t size;
    };
    std::array<Line, kCodes> line{};  // the code line, "  0\r\n" to "1079\r\n"

    constexpr void set(int from, int to, Form f) {
        for (int c = from; c <= to; ++c) form[static_cast<std::size_t>(c)] = f;
    }
    constexpr Tables() {
        set(0, 9, string);
        set(10, 59, real);
        set(60, 79, int16);
        set(90, 99, int32);
        set(100, 102, string);
        set(105, 105, string);
        set(110, 149, real);
        set(160, 169, int64);
        set(170, 179, int16);
        set(210, 239, real);
        set(270, 289, int16);
        set(290, 299, onebyte);
        set(300, 369, string);
        set(310, 319, chunk);
        set(370, 389, int16);
        set(390, 399, string);
        set(400, 409, int16);
        set(410, 419, string);
        set(420, 429, int32);
        set(430, 439, string);
        set(440, 459, int32);
        set(460, 469, real);
        set(470, 481, string);
        set(999, 999, string);
        set(1000, 1009, string);
        set(1004, 1004, chunk);
        set(1010, 1059, real);
        set(1060, 1079, int16);
        set(1071, 1071, int32);
        for (int c = 0; c < kCodes; ++c) {
            Line& l = line[static_cast<std::size_t>(c)];
            char digits[4] = {' ', ' ', ' ', ' '};
            int v = c, i = 3;
            do {
                digits[i--] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v > 0);
            const int first = c >= 1000 ? 0 : 1;  // three columns, four for extended data
            std::uint8_t n = 0;
            for (int k = first; k < 4; ++k) l.text[n++] = digits[k];
            l.text[n++] = '\r';
            l.text[n++] = '\n';
            l.size = n;
        }
    }
};
constexpr Tables kTables;

Form formof(int code) {
    return code >= 0 && code < kCodes ? kTables.form[static_cast<std::size_t>(code)] : unknown;
}

// Room a value's text may take at most, line end included. The longest double in fixed
// notation is the smallest subnormal: "0." and 323 zeros before its digits.
constexpr std::size_t kRealText = 400;
constexpr std::size_t kCodeText = 6;
constexpr std::size_t kSlack = 32;  // bytes past a value's text that its writing may touch

std::uint64_t load(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, n);
    return v;
}

// The first NUL of p[from, avail), or null: the first `near` bytes eight at a time (most
// strings are short), the rest by memchr.
const unsigned char* findnul(const unsigned char* p, std::size_t from, std::size_t avail, std::size_t near) {
    for (const std::size_t stop = from + near; from + 8 <= avail && from < stop; from += 8) {
        const std::uint64_t w = load(p + from, 8);
        const std::uint64_t z = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
        if (z) return p + from + (std::countr_zero(z) >> 3);
    }
    return static_cast<const unsigned char*>(std::memchr(p + from, 0, avail - from));
}

char* putcrlf(char* out) {
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

// The eight decimal digits of x < 10^8, leading zeros included, as the bytes of a word in
// their order in memory (the first digit in the lowest byte), each the digit's value. The
// word is split in lanes of 4, 2 and 1 digits, each lane divided by 100 or 10 at once by a
// multiplication and a shift (exact for lanes below 10^4 and 10^2). The text is then
// written by whole words: a text composed in memory and then copied would be read back
// before its small pieces were stored, and wait for them.
std::uint64_t digits8(std::uint32_t x) {
    const std::uint64_t four = x / 10000 | static_cast<std::uint64_t>(x % 10000) << 32;
    const std::uint64_t h2 = ((four * 10486) >> 20) & 0x0000007F0000007Full;
    const std::uint64_t two = h2 | (four - h2 * 100) << 16;
    const std::uint64_t h1 = ((two * 103) >> 10) & 0x000F000F000F000Full;
    return h1 | (two - h1 * 10) << 8;
}

constexpr std::uint64_t kZeros = 0x3030303030303030ull;  // '0' in every byte

// The text of n < 10^16 without leading zeros: `len` characters, the first ones in `first`,
// the last 8 (where len > 8) in `last`.
struct Digits {
    std::uint64_t first = 0, last = 0;
    int len = 0;
    explicit Digits(std::uint64_t n) {
        if (n < 100000000) {
            const std::uint64_t w = digits8(static_cast<std::uint32_t>(n));
            const int lead = w ? std::countr_zero(w) >> 3 : 7;  // 0 is one digit
            first = (w + kZeros) >> (8 * lead);
            len = 8 - lead;
        } else {
            const std::uint64_t w = digits8(static_cast<std::uint32_t>(n / 100000000));
            const int lead = std::countr_zero(w) >> 3;
            first = (w + kZeros) >> (8 * lead);
            last = digits8(static_cast<std::uint32_t>(n % 100000000)) + kZeros;
            len = 16 - lead;
        }
    }
    // Writes them at out, and up to 8 bytes past them; their end.
    char* put(char* out) const {
        std::memcpy(out, &first, 8);
        if (len > 8) std::memcpy(out + len - 8, &last, 8);
        return out + len;
    }
};

// An integer right-aligned in `width` columns (18 at most), the spaces and digits written
// by whole words: the room for a group's text reserves kSlack bytes beyond it for them.
char* putint(char* out, long long v, int width) {
    const std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    std::memset(out, ' ', 24);
    if (u >= 10000000000000000ull) {  // 17 digits and more: 64-bit values only
        char b[48];
        std::memset(b, ' ', sizeof b);
        char* const end = b + 24;
        char* first = geom::digitsbefore(end, u);
        if (v < 0) *--first = '-';
        const auto len = static_cast<int>(end - first);
        const int size = len > width ? len : width;
        std::memcpy(out, end - size, 24);
        return putcrlf(out + size);
    }
    const Digits d(u);
    const int size = std::max(d.len + (v < 0), width);
    char* const first = out + size - d.len;
    d.put(first);
    if (v < 0) first[-1] = '-';
    return putcrlf(out + size);
}

// Writes the integer n with k decimals: (125, 1) "12.5", (1, 5) "0.00001", (3, 0) "3.0".
// n has 16 digits at most (it is below 2^52), k is 7 at most.
char* putdecimal(char* out, std::uint64_t n, int k) {
    static constexpr std::uint32_t kTens[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    if (k == 0) {
        out = Digits(n).put(out);
        *out++ = '.';
        *out++ = '0';
        return out;
    }
    const std::uint64_t whole = n / kTens[k];
    const auto frac = static_cast<std::uint32_t>(n % kTens[k]);
    out = Digits(whole).put(out);
    *out++ = '.';
    const std::uint64_t tail = (digits8(frac) + kZeros) >> (8 * (8 - k));  // the last k of 8 digits
    std::memcpy(out, &tail, 8);
    return out + k;
}

// Values typed or rounded to a few decimals (12.5, 0.25, 20892.766953) are found without
// the general conversion. The integer n nearest to a x 10^7 gives the decimal n / 10^7,
// which reads back as a when it lies within half the gap to the neighbouring doubles:
// |n - a x 10^7| < ulp(a) x 10^7 / 2, tested on the exact product. Below 2^52 / 10^7 that
// gap is under one unit, so no other integer is as near, and the shortest decimal of a is
// n / 10^7 with the trailing zeros of n taken off. A division confirms it. False where the
// general conversion must decide (more decimals, a tie, a power of two, whose lower gap is
// half the upper, large or tiny a).
constexpr int kFewDecimals = 7;
constexpr double kPow10[kFewDecimals + 1] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7};

bool fewdecimals(double a, std::uint64_t& n_out, int& k_out) {
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const int exp = static_cast<int>(bits >> 52);  // a > 0: no sign bit
    if (exp <= 52 || (bits & ((1ull << 52) - 1)) == 0 || !(a < 0x1p52 / kPow10[kFewDecimals])) return false;
    const double ulp = std::bit_cast<double>(static_cast<std::uint64_t>(exp - 52) << 52);
    // a = ah + al with halves of at most 27 bits, 10^7 = 5^7 x 2^7 has 17: both products
    // are exact, and hi + lo is a x 10^7 exactly.
    const double c = a * 134217729.0;  // 2^27 + 1
    const double ah = c - (c - a);
    const double al = a - ah;
    const double p = kPow10[kFewDecimals];
    const double t = ah * p, u = al * p;
    const double hi = t + u;
    const double lo = u - (hi - t);
    double n = (hi + 0x1p52) - 0x1p52;  // nearest integer to hi, ties to even
    const double f = n - hi;
    if (f == 0.5 && lo < 0) n -= 1;     // hi ends in .5: lo decides
    if (f == -0.5 && lo > 0) n += 1;
    const double d = std::fabs((n - hi) - lo);
    if (!(d < ulp * p * 0.5)) return false;
    auto digits = static_cast<std::uint64_t>(n);
    int k = kFewDecimals;
    while (k > 0 && digits % 10 == 0) digits /= 10, --k;
    if (static_cast<double>(digits) / kPow10[k] != a) return false;
    n_out = digits;
    k_out = k;
    return true;
}

// A double as the shortest decimal that reads back to it, in fixed notation with a point.
char* putreal(char* out, double v) {
    const double a = std::fabs(v);
    std::uint64_t n = 0;
    int k = 0;
    if (a == 0 || fewdecimals(a, n, k)) {
        if (std::signbit(v)) *out++ = '-';
        return putcrlf(putdecimal(out, n, k));
    }
    char s[40];
    const auto r = std::to_chars(s, s + sizeof s, v);  // the shortest digits, either notation
    const char* p = s;
    const char* const end = r.ptr;
    const char* e = static_cast<const char*>(std::memchr(s, 'e', static_cast<std::size_t>(end - s)));
    if (!e) {
        const auto len = static_cast<std::size_t>(end - s);
        std::memcpy(out, s, len);
        out += len;
        if (!std::memchr(s, '.', len) && v - v == 0) {  // "inf" and "nan" as they are
            *out++ = '.';
            *out++ = '0';
        }
        return putcrlf(out);
    }
    // d.ddde[+-]x: the digits laid out around the point.
    if (*p == '-') *out++ = *p++;
    char digits[20];
    int nd = 0;
    for (; p < e; ++p)
        if (*p != '.') digits[nd++] = *p;
    int x = 0;
    const bool negative = e[1] == '-';
    for (p = e + 2; p < end; ++p) x = x * 10 + (*p - '0');
    const int point = (negative ? -x : x) + 1;  // digits before the point
    if (point <= 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = point; i < 0; ++i) *out++ = '0';
        std::memcpy(out, digits, static_cast<std::size_t>(nd));
        out += nd;
    } else if (point >= nd) {
        std::memcpy(out, digits, static_cast<std::size_t>(nd));
        out += nd;
        for (int i = nd; i < point; ++i) *out++ = '0';
        *out++ = '.';
        *out++ = '0';
    } else {
        std::memcpy(out, digits, static_cast<std::size_t>(point));
        out += point;
        *out++ = '.';
        std::memcpy(out, digits + point, static_cast<std::size_t>(nd - point));
        out += nd - point;
    }
    return putcrlf(out);
}

// A string value; control characters take the caret form ("^J"), so that the line stays
// one line and a Ctrl-Z does not end the text.
// `avail` bytes may be read from p (n of the string and the bytes after it).
char* putstring(char* out, const unsigned char* p, std::size_t n, std::size_t avail) {
    std::size_t i = 0;
    // Eight bytes at a time while none is a control character (the room is 2 n + 2 and
    // kSlack).
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if ((w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull) break;
        std::memcpy(out, &w, 8);
        out += 8;
    }
    if (i < n && n - i < 8 && i + 8 <= avail) {
        // The last bytes as one word, what lies after them masked off the test.
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t mask = ~0ull >> (8 * (8 - (n - i)));
        if (!((w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull & mask)) {
            std::memcpy(out, &w, 8);
            return putcrlf(out + (n - i));
        }
    }
    for (; i < n; ++i) {
        const unsigned char c = p[i];
        if (c < 32 && c != '\t') {
            *out++ = '^';
            *out++ = static_cast<char>(c + 64);
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    return putcrlf(out);
}

char* putchunk(char* out, const unsigned char* p, std::size_t n) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < n; ++i) {
        *out++ = kHex[p[i] >> 4];
        *out++ = kHex[p[i] & 15];
    }
    return putcrlf(out);
}

}  // namespace

std::string_view describe(BinaryDamage d) {
    switch (d) {
        case BinaryDamage::none: return "no damage";
        case BinaryDamage::no_sentinel: return "no binary DXF sentinel";
        case BinaryDamage::cut_group: return "cut in the middle of a group";
        case BinaryDamage::unterminated_string: return "string without its NUL at the end";
        case BinaryDamage::chunk_past_end: return "binary chunk running past the end";
        case BinaryDamage::unknown_code: return "unknown group code";
        case BinaryDamage::width_switch: return "group code width changes";
        case BinaryDamage::read_error: return "read error";
    }
    return "damaged";
}

namespace {

constexpr std::size_t kFront = platform::kBlockFront;  // room before the block for an unfinished group

// Bytes handed to a decoder a piece at a time: the runs the reading side decodes itself.
class Pieces final : public platform::ByteSource {
public:
    void set(const char* p, std::size_t n) { left_ = std::string_view(p, n); }
    long read(char* buf, std::size_t n) override {
        const std::size_t k = std::min(n, left_.size());
        std::memcpy(buf, left_.data(), k);
        left_.remove_prefix(k);
        return static_cast<long>(k);
    }

private:
    std::string_view left_;
};

bool cutshort(BinaryDamage d) {
    return d == BinaryDamage::cut_group || d == BinaryDamage::unterminated_string || d == BinaryDamage::chunk_past_end;
}

}  // namespace

// The sides of a threaded source. The reading side (the caller of read()) reads the raw
// input in blocks and hands out the text; the cutting side, a thread of its own, cuts the
// raw blocks into runs, each ending where a 0 group seems to begin (guessgroup()); the
// formatting side, a few threads, turns the runs into text, each run on its own, so that
// the costly part (the shortest decimals of the doubles) goes on side by side. The runs
// are handed out in their order. Up to RawBlocks::kDepth raw blocks and kRuns runs wait, so that
// each side works while the others do.
//
// The first run begins with the first group. A run whose decoding ends exactly at its end
// shows that the next run begins with a group too, and the next run's text is the
// drawing's. Where a run's last group goes on past its end, the guess was wrong: the
// reading side decodes on from that group itself, over the next runs' bytes, until its
// decoding ends exactly at the end of a run again.
struct BinaryDxfSource::Run {
    struct Text {
        std::vector<char> bytes;
        std::size_t size = 0;
    };
    std::uint64_t seq = 0;  // its place in the input
    CutRun raw;             // the bytes from a guessed group start to the next
    Text text;              // their text, once formatted
    bool formatted = false;
    // What its formatter found, as offsets in the run: the whole groups, a damage and
    // where (a group cut short by the run's end is no damage if the input goes on),
    // whether the EOF group ended the text.
    std::uint64_t groups = 0;
    BinaryDamage damage = BinaryDamage::none;
    std::uint64_t at = 0;
    bool eof = false;
};

struct BinaryDxfSource::Pipe {
    using Block = Run::Text;
    std::mutex m;
    std::condition_variable cut_cv;     // the cutting side waits here: raw bytes, room for a run
    std::condition_variable format_cv;  // the formatting side: a run to format
    std::condition_variable read_cv;    // the reading side: text, room for raw bytes
    RawBlocks raw;              // read, not yet cut
    std::deque<Run> runs;       // cut, in their order; the first ones may be formatted
    std::uint64_t next_format = 0;  // seq of the first run no formatter has taken
    std::uint64_t next_seq = 0;     // seq of the next run cut
    std::vector<CutRun> free_runs;
    std::vector<Block> free_text;
    Block current;              // the text block being handed out
    std::size_t current_at = 0;
    bool cut_done = false;      // the cutting side has ended: no more runs
    bool cancel = false;        // the reading side has gone
    std::exception_ptr error;   // what ended a decoding thread, if it threw
    Status status;              // the cutting side's: the code width, a missing sentinel, a read error
    std::thread cutter;
    std::vector<std::thread> formatters;
    std::size_t kRuns = 4;
    // The cutting side reads the raw input itself (a file, memory); otherwise the reading
    // side reads it in blocks for it (a source that must be read on its own thread).
    bool direct = false;

    // The reading side's own.
    Status out;          // as of the text handed out
    bool ended = false;  // no more text: the EOF group, a damage, the end of the input
    // After a run whose last group went on past its end: `fix` holds that group and decodes
    // on over the next runs' bytes (`pieces`); `pending` is what it lacks if the input ends.
    bool fixing = false;
    Pieces pieces;
    std::unique_ptr<BinaryDxfSource> fix;
    BinaryDamage pending = BinaryDamage::none;
    std::uint64_t pending_at = 0;

    bool failed() const { return error != nullptr; }
};

BinaryDxfSource::BinaryDxfSource(platform::ByteSource& raw, std::string_view head, std::size_t block, bool threaded)
    : raw_(raw), head_(head), block_(block < 64 ? 64 : block) {
    if (threaded) {
        pipe_ = std::make_unique<Pipe>();
        pipe_->direct = raw.anythread();
    }
}

BinaryDxfSource::~BinaryDxfSource() {
    if (!pipe_ || !pipe_->cutter.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(pipe_->m);
        pipe_->cancel = true;
    }
    pipe_->cut_cv.notify_all();
    pipe_->format_cv.notify_all();
    pipe_->cutter.join();
    for (std::thread& f : pipe_->formatters) f.join();
}

BinaryDxfSource::Status BinaryDxfSource::status() const {
    if (!pipe_) return status_;
    std::lock_guard<std::mutex> lock(pipe_->m);
    Status s = pipe_->out;
    s.width = pipe_->status.width;
    return s;
}

long BinaryDxfSource::rawread(std::size_t at, std::size_t keep) {
    char* const dst = mem_.get() + at;
    const std::size_t n = cap_ - at;
    if (!pipe_ || pipe_->direct) {
        // A source that has read ahead may give its block instead of a copy of it.
        return at == kFront ? raw_.readblock(mem_, cap_, keep) : raw_.read(dst, n);
    }
    Pipe& p = *pipe_;
    std::unique_lock<std::mutex> lock(p.m);
    return p.raw.take(lock, p.cut_cv, p.cancel, dst, n, [&] { p.read_cv.notify_one(); });  // room for the reading side
}

void BinaryDxfSource::work() {
    Pipe& p = *pipe_;
    try {
        for (bool more = true; more;) {
            CutRun run;
            {
                std::unique_lock<std::mutex> lock(p.m);
                p.cut_cv.wait(lock, [&] { return p.runs.size() < p.kRuns || p.cancel; });
                if (p.cancel) break;
                if (!p.free_runs.empty()) {
                    run = std::move(p.free_runs.back());
                    p.free_runs.pop_back();
                }
            }
            more = cut(run);
            {
                std::lock_guard<std::mutex> lock(p.m);
                p.status = status_;
                if (run.size) {
                    Run& r = p.runs.emplace_back();
                    r.seq = p.next_seq++;
                    r.raw = std::move(run);
                    if (!p.free_text.empty()) {
                        r.text = std::move(p.free_text.back());
                        p.free_text.pop_back();
                    }
                }
                if (!more) p.cut_done = true;
            }
            if (more) {
                p.format_cv.notify_one();
            } else {
                p.format_cv.notify_all();
                p.read_cv.notify_one();
            }
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(p.m);
        if (!p.error) p.error = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(p.m);
        p.cut_done = true;
    }
    p.format_cv.notify_all();
    p.read_cv.notify_one();
}

void BinaryDxfSource::format() {
    Pipe& p = *pipe_;
    platform::MemorySource none{std::string_view()};
    BinaryDxfSource f(none, {}, block_, false);
    try {
        for (;;) {
            Run* r = nullptr;
            int width = 0;
            {
                std::unique_lock<std::mutex> lock(p.m);
                p.format_cv.wait(lock, [&] { return p.cancel || p.next_format < p.next_seq || p.cut_done; });
                if (p.cancel || p.next_format == p.next_seq) return;  // cancelled, or all cut and taken
                r = &p.runs[static_cast<std::size_t>(p.next_format - p.runs.front().seq)];
                ++p.next_format;
                width = p.status.width;
            }
            f.segment(r->raw.data(), r->raw.size, width);
            const std::size_t size = f.produceall(r->text.bytes, r->raw.size);
            {
                std::lock_guard<std::mutex> lock(p.m);
                r->text.size = size;
                r->groups = f.status_.groups;
                r->damage = f.status_.damage;
                r->at = f.status_.at;
                r->eof = f.eofgroup_;
                r->formatted = true;
            }
            p.read_cv.notify_one();
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(p.m);
            if (!p.error) p.error = std::current_exception();
        }
        p.read_cv.notify_one();
    }
}

// Reads raw blocks until RawBlocks::kDepth wait, the input ends or the cutting side is done.
void BinaryDxfSource::feed() {
    Pipe& p = *pipe_;
    p.raw.feed(p.m, raw_, block_, [&] { return p.cut_done; }, [&] { p.cut_cv.notify_one(); });
}

long BinaryDxfSource::read(char* buf, std::size_t n) {
    if (!pipe_) {
        return produce(buf, n);
    }
    Pipe& p = *pipe_;
    if (!p.cutter.joinable()) {
        const unsigned cores = std::thread::hardware_concurrency();
        const std::size_t formatters = std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 1, 6);
        p.kRuns = formatters * 2 + 4;
        // The formatters first: only the cutting thread reads the input, so that until it
        // runs the source can still decode alone, here.
        try {
            const platform::SignalsHeld quiet;
            for (std::size_t i = 0; i < formatters; ++i) p.formatters.emplace_back([this] { format(); });
            if (!p.formatters.empty()) p.cutter = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for (a small address space): the formatters there
            // are do the work; without any, or without the cutting thread, none is used.
        }
        if (!p.cutter.joinable()) {
            {
                std::lock_guard<std::mutex> lock(p.m);
                p.cancel = true;
            }
            p.format_cv.notify_all();
            for (std::thread& f : p.formatters) f.join();
            pipe_.reset();
            return produce(buf, n);
        }
    }
    for (;;) {
        if (!p.direct) feed();
        // The block being handed out is the reading side's alone: no lock for the copy.
        if (p.current_at < p.current.size) {
            const std::size_t k = std::min(n, p.current.size - p.current_at);
            std::memcpy(buf, p.current.bytes.data() + p.current_at, k);
            p.current_at += k;
            return static_cast<long>(k);
        }
        std::unique_lock<std::mutex> lock(p.m);
        if (p.error) std::rethrow_exception(p.error);
        if (p.ended) return 0;
        if (!p.runs.empty() && p.runs.front().formatted) {
            // The front run stays where it is while it is taken: no other side touches it.
            Run& r = p.runs.front();
            if (p.current.bytes.size()) p.free_text.push_back(std::move(p.current));
            const int width = p.status.width;
            lock.unlock();
            take(r, width);
            lock.lock();
            p.free_runs.push_back(std::move(r.raw));
            p.runs.pop_front();
            lock.unlock();
            p.cut_cv.notify_one();  // room for the cutting side
            continue;
        }
        if (p.cut_done && p.runs.empty()) {
            // The end of the input. A group cut short by it is the damage; else what the
            // cutting side found (no sentinel, a read error), if anything.
            if (p.fixing) {
                p.out.damage = p.pending;
                p.out.at = p.pending_at;
            } else if (p.status.damage != BinaryDamage::none) {
                p.out.damage = p.status.damage;
                p.out.at = p.status.at;
            }
            p.ended = true;
            return 0;
        }
        p.read_cv.wait(lock, [&] {
            return (!p.runs.empty() && p.runs.front().formatted) || (p.cut_done && p.runs.empty()) || p.failed() ||
                   (!p.direct && !p.raw.ended() && !p.cut_done && !p.raw.full());
        });
    }
}

// Hands out the text of the front run (the reading side, unlocked); the run's text block
// becomes the current one. It holds its formatter's text where the run is known to begin
// with a group; else the text decoded here from the group that the run before cut short.
void BinaryDxfSource::take(Run& r, int width) {
    Pipe& p = *pipe_;
    p.current_at = 0;
    std::uint64_t groups;
    BinaryDamage damage;
    std::uint64_t at;
    bool eof;
    if (!p.fixing) {
        p.current = std::move(r.text);
        groups = r.groups;
        damage = r.damage;
        at = r.raw.start + r.at;
        eof = r.eof;
    } else {
        BinaryDxfSource& f = *p.fix;
        p.pieces.set(r.raw.data(), r.raw.size);
        f.eof_ = f.finished_ = false;
        f.status_.damage = BinaryDamage::none;
        f.status_.groups = 0;
        p.current = std::move(r.text);
        p.current.size = f.produceall(p.current.bytes, r.raw.size);
        groups = f.status_.groups;
        damage = f.status_.damage;
        at = f.status_.at;
        eof = f.eofgroup_;
        if (damage == BinaryDamage::none && !eof) p.fixing = false;  // it ended at the run's end
    }
    p.out.groups += groups;
    if (eof) {
        p.ended = true;
    } else if (cutshort(damage)) {
        if (!p.fixing) {
            // The run's last group goes on past its end: from here on the text is decoded
            // here, beginning with that group.
            if (!p.fix) p.fix = std::make_unique<BinaryDxfSource>(p.pieces, std::string_view(), block_, false);
            p.fix->resume(r.raw.data() + r.at, r.raw.size - r.at, at, width);
            p.fixing = true;
        }
        p.pending = damage;
        p.pending_at = at;
    } else if (damage != BinaryDamage::none) {
        p.out.damage = damage;
        p.out.at = at;
        p.ended = true;
    }
}

// Decodes all that is held and can be read into `text`, from its start; the size of the
// text. A run's text is about twice its bytes; the buffer grows where it is not.
std::size_t BinaryDxfSource::produceall(std::vector<char>& text, std::size_t bytes) {
    if (text.size() < 2 * bytes + 4096) text.resize(2 * bytes + 4096);
    std::size_t at = 0;
    for (long k; (k = produce(text.data() + at, text.size() - at)) > 0;) {
        at += static_cast<std::size_t>(k);
        if (at == text.size()) text.resize(2 * text.size());
    }
    return at;
}

// Sets an unthreaded source to decode on from a group start at file offset `at`, whose
// first `n` bytes are p[0, n); the rest comes from raw_.
void BinaryDxfSource::resume(const char* p, std::size_t n, std::uint64_t at, int width) {
    std::size_t cap = kFront + block_;
    while (cap < kFront + n) cap *= 2;
    if (!mem_ || cap_ < cap) {
        mem_ = platform::pagealloc(cap);
        cap_ = cap;
    }
    auto* base = reinterpret_cast<unsigned char*>(mem_.get());
    std::memcpy(base + kFront, p, n);
    restart(base + kFront, n, at + n, false, width);
}

void BinaryDxfSource::fail(BinaryDamage d, const unsigned char* at) {
    status_.damage = d;
    status_.at = endoff_ - static_cast<std::uint64_t>(end_ - at);
    finished_ = true;
}

bool BinaryDxfSource::fill() {
    if (eof_) return false;
    const std::size_t keep = static_cast<std::size_t>(end_ - pos_);
    const std::size_t dst = keep <= kFront ? kFront - keep : 0;
    const std::size_t need = dst + keep + block_;
    if (!mem_ || need > cap_) {
        // The first block, or a group longer than the front: the memory grows by doubling,
        // so that one long value costs its length, not its length squared.
        std::size_t cap = cap_ ? cap_ : kFront + block_;
        while (cap < need) cap *= 2;
        platform::PageMemory grown = platform::pagealloc(cap);
        if (keep) std::memcpy(grown.get() + dst, pos_, keep);
        mem_ = std::move(grown);
        cap_ = cap;
    } else if (keep && reinterpret_cast<const char*>(pos_) != mem_.get() + dst) {
        std::memmove(mem_.get() + dst, pos_, keep);
    }
    long got;
    if (!head_.empty()) {
        // The bytes the caller took first; a head longer than the room waits for the next fill.
        got = static_cast<long>(std::min(head_.size(), cap_ - dst - keep));
        std::memcpy(mem_.get() + dst + keep, head_.data(), static_cast<std::size_t>(got));
        head_.erase(0, static_cast<std::size_t>(got));
    } else {
        got = rawread(dst + keep, keep);
    }
    auto* base = reinterpret_cast<unsigned char*>(mem_.get());
    pos_ = base + dst;
    end_ = pos_ + keep;
    if (got <= 0) {
        eof_ = true;
        readerror_ = got < 0;
        return false;
    }
    end_ += got;
    endoff_ += static_cast<std::uint64_t>(got);
    return true;
}

// Decodes the groups held that fit into [out, out_end); with `spill`, a group that does
// not fit goes to pending_ instead (the caller's buffer is smaller than the group).
BinaryDxfSource::Step BinaryDxfSource::decode(char*& out, char* out_end, bool spill) {
    const unsigned char* p = pos_;
    const unsigned char* const e = end_;
    char* o = out;
    Step step = Step::more;
    for (;;) {
        const unsigned char* const g = p;
        auto avail = static_cast<std::size_t>(e - p);
        short_ = BinaryDamage::cut_group;
        if (status_.width == 0) {
            // The first group is 0 SECTION: 00 'S' with 1-byte codes, 00 00 'S' with 2-byte.
            if (avail < 2) break;
            status_.width = p[0] == 0 && p[1] == 0 ? 2 : 1;
        }
        int code;
        if (status_.width == 1) {
            if (avail < 1) break;
            code = p[0];
            if (code == 255) {
                if (avail < 3) break;
                code = static_cast<std::int16_t>(load(p + 1, 2));
                p += 3;
            } else {
                p += 1;
            }
        } else {
            if (avail < 2) break;
            code = static_cast<std::int16_t>(load(p, 2));
            p += 2;
        }
        avail = static_cast<std::size_t>(e - p);
        const Form form = formof(code);
        std::size_t size = 0;  // of the value in the file
        std::size_t text = 0;  // of its text at most
        const unsigned char* value = p;
        switch (form) {
            case unknown:
                fail(BinaryDamage::unknown_code, g);
                step = Step::stop;
                goto done;
            case string: {
                const unsigned char* nul = findnul(p, scanned_ < avail ? scanned_ : avail, avail, 32);
                if (!nul) {
                    scanned_ = avail;
                    short_ = BinaryDamage::unterminated_string;
                    goto incomplete;
                }
                size = static_cast<std::size_t>(nul - p);
                text = 2 * size + 2;
                if (code == 0 && size == 0 && status_.width == 1) {
                    // 00 00 with 1-byte codes: a group in the 2-byte form (no 0 group is nameless).
                    fail(BinaryDamage::width_switch, g);
                    step = Step::stop;
                    goto done;
                }
                p += size + 1;
                break;
            }
            case real: size = 8, text = kRealText; break;
            case int16: size = 2, text = 8; break;
            case int32: size = 4, text = 13; break;
            case int64: size = 8, text = 24; break;
            case onebyte: size = 1, text = 8; break;
            case chunk:
                if (avail < 1) goto incomplete;
                size = p[0];
                value = p + 1;
                text = 2 * size + 2;
                if (avail < size + 1) {
                    short_ = BinaryDamage::chunk_past_end;
                    goto incomplete;
                }
                p += size + 1;
                break;
        }
        if (form != string && form != chunk) {
            if (avail < size) goto incomplete;
            p += size;
        }
        scanned_ = 0;
        {
            char* w = o;
            const std::size_t room = static_cast<std::size_t>(out_end - o);
            if (room < kCodeText + text + kSlack) {
                if (!spill) {
                    p = g;
                    step = Step::full;
                    break;
                }
                pending_.resize(kCodeText + text + kSlack);
                pending_at_ = 0;
                w = pending_.data();
            }
            const Tables::Line& line = kTables.line[static_cast<std::size_t>(code)];
            std::memcpy(w, line.text, 6);
            w += line.size;
            switch (form) {
                case string: w = putstring(w, value, size, static_cast<std::size_t>(e - value)); break;
                case real: w = putreal(w, std::bit_cast<double>(load(value, 8))); break;
                case int16: w = putint(w, static_cast<std::int16_t>(load(value, 2)), 6); break;
                case int32: w = putint(w, static_cast<std::int32_t>(load(value, 4)), 9); break;
                case int64: w = putint(w, static_cast<std::int64_t>(load(value, 8)), 18); break;
                case onebyte: w = putint(w, value[0], 6); break;
                case chunk: w = putchunk(w, value, size); break;
                case unknown: break;
            }
            ++status_.groups;
            // The EOF group ends the drawing, as in the ASCII form; what follows it (some
            // writers pad their files) is not read.
            const bool eof = code == 0 && size == 3 && std::memcmp(value, "EOF", 3) == 0;
            if (eof) finished_ = eofgroup_ = true;
            if (room < kCodeText + text + kSlack) {
                pending_.resize(static_cast<std::size_t>(w - pending_.data()));
                step = Step::full;
                break;
            }
            o = w;
            if (eof) {
                step = Step::stop;
                break;
            }
        }
        continue;
    incomplete:
        p = g;
        break;
    }
done:
    pos_ = p;
    out = o;
    return step;
}

bool BinaryDxfSource::begin() {
    started_ = true;
    while (static_cast<std::size_t>(end_ - pos_) < kBinarySentinel.size() && fill()) {
    }
    const auto held = static_cast<std::size_t>(end_ - pos_);
    if (held < kBinarySentinel.size() || std::memcmp(pos_, kBinarySentinel.data(), kBinarySentinel.size()) != 0) {
        fail(BinaryDamage::no_sentinel, pos_);
        return false;
    }
    pos_ += kBinarySentinel.size();
    return true;
}

void BinaryDxfSource::ended() {
    // The end of the input: clean after a whole group, else the group was cut.
    if (pos_ != end_) {
        fail(short_, pos_);
    } else {
        if (readerror_) fail(BinaryDamage::read_error, pos_);
        finished_ = true;
    }
}

long BinaryDxfSource::produce(char* buf, std::size_t n) {
    char* out = buf;
    char* const end = buf + n;
    for (;;) {
        if (pending_at_ < pending_.size()) {
            const std::size_t k = std::min(pending_.size() - pending_at_, static_cast<std::size_t>(end - out));
            std::memcpy(out, pending_.data() + pending_at_, k);
            out += k;
            pending_at_ += k;
            if (pending_at_ == pending_.size()) pending_.clear(), pending_at_ = 0;
        }
        if (out == end || finished_) break;
        if (!started_ && !begin()) break;
        const Step s = decode(out, end, out == buf);
        if (s == Step::full) {
            if (pending_.empty()) break;  // the caller's buffer is full
            continue;                     // copy out the group that did not fit
        }
        if (s == Step::stop) break;
        if (!fill()) ended();
    }
    return static_cast<long>(out - buf);
}

namespace {

// A type name of a 0 group (LINE, 3DFACE, ENDSEC, ACAD_TABLE): 2 to 31 upper-case letters,
// digits and '_', and its NUL, all before `end`.
bool typename_at(const unsigned char* p, const unsigned char* end) {
    for (std::size_t i = 0; i < 32 && p + i < end; ++i) {
        const unsigned char c = p[i];
        if (c == 0) return i >= 2;
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return false;
}

// With 2-byte codes: the bytes at p read as `count` groups of known codes whose values lie
// before `end`, a 0 group among them with a type name.
bool groupsat(const unsigned char* p, const unsigned char* end, int count) {
    for (int k = 0; k < count; ++k) {
        if (end - p < 2) return false;
        const int code = static_cast<std::int16_t>(load(p, 2));
        p += 2;
        switch (formof(code)) {
            case unknown: return false;
            case string: {
                if (code == 0 && !typename_at(p, end)) return false;
                const auto* nul = static_cast<const unsigned char*>(
                    std::memchr(p, 0, static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 256))));
                if (!nul) return false;
                p = nul + 1;
                break;
            }
            case real: case int64: p += 8; break;
            case int16: p += 2; break;
            case int32: p += 4; break;
            case onebyte: p += 1; break;
            case chunk:
                if (p == end) return false;
                p += 1 + p[0];
                break;
        }
        if (p > end) return false;
    }
    return true;
}

// The last place after `from`, and within kGuessReach of `end`, where the bytes read as a
// 0 group and a type name: a guess at where a group begins. With 2-byte codes, where there
// is none (inside an entity of thousands of vertices), the last place where they read as
// four groups of known codes. The bytes may as well lie inside a value; the formatter of
// the run before the guess finds out, as its last group must end exactly there.
constexpr auto kGuessReach = static_cast<std::ptrdiff_t>(kFront - 64);
const unsigned char* guessgroup(const unsigned char* from, const unsigned char* end, int width) {
    const std::ptrdiff_t held = end - from;
    const std::ptrdiff_t lo = held > kGuessReach ? held - kGuessReach : 1;
    for (std::ptrdiff_t i = held - width - 3; i >= lo; --i) {
        const unsigned char* const c = from + i;
        if (c[0] != 0 || (width == 2 && c[1] != 0)) continue;
        if (typename_at(c + width, end)) return c;
    }
    if (width == 2) {
        for (std::ptrdiff_t i = held - 8; i >= lo; --i)
            if (groupsat(from + i, end, 4)) return from + i;
    }
    return nullptr;
}

// A run with no guessed group start in it ends after this many blocks all the same.
constexpr std::size_t kRunBlocks = 2;

}  // namespace

void BinaryDxfSource::append(CutRun& run, const unsigned char* p, std::size_t n) {
    if (!n) return;
    if (run.begin + run.size + n > run.cap) {
        std::size_t cap = run.cap ? run.cap : kFront + block_;
        while (cap < run.size + n) cap *= 2;
        platform::PageMemory grown = platform::pagealloc(cap);
        if (run.size) std::memcpy(grown.get(), run.data(), run.size);
        run.mem = std::move(grown);
        run.cap = cap;
        run.begin = 0;
    }
    std::memcpy(run.mem.get() + run.begin + run.size, p, n);
    run.size += n;
}

bool BinaryDxfSource::cut(CutRun& run) {
    run.begin = 0;
    run.size = 0;
    if (finished_ || (!started_ && !begin())) return false;
    // The code width, from the first group. With fewer than two bytes in all, the formatter
    // finds the group cut short.
    while (status_.width == 0 && end_ - pos_ < 2 && fill()) {
    }
    if (status_.width == 0 && end_ - pos_ >= 2) status_.width = pos_[0] == 0 && pos_[1] == 0 ? 2 : 1;
    run.start = endoff_ - static_cast<std::uint64_t>(end_ - pos_);
    for (;;) {
        const unsigned char* const from = pos_;
        const unsigned char* const guess = status_.width ? guessgroup(from, end_, status_.width) : nullptr;
        const unsigned char* const to = guess ? guess : end_;
        const auto n = static_cast<std::size_t>(to - from);
        const auto keep = static_cast<std::size_t>(end_ - to);
        pos_ = to;
        if (run.size == 0 && guess && n >= block_ / 2) {
            // The block is the run; the bytes from the guess on move to the run's old
            // memory, where the next block is read (they are fewer than kFront).
            std::swap(run.mem, mem_);
            std::swap(run.cap, cap_);
            run.begin = static_cast<std::size_t>(reinterpret_cast<const char*>(from) - run.mem.get());
            run.size = n;
            if (!mem_ || cap_ < kFront + block_) {
                cap_ = kFront + block_;
                mem_ = platform::pagealloc(cap_);
            }
            auto* base = reinterpret_cast<unsigned char*>(mem_.get());
            std::memcpy(base + kFront - keep, pos_, keep);
            pos_ = base + kFront - keep;
            end_ = pos_ + keep;
            return true;
        }
        append(run, from, n);
        if (run.size >= (guess ? block_ / 2 : kRunBlocks * block_)) return true;
        if (!fill()) {
            // The end of the input: the last run holds the rest. A read error is reported
            // where the text ends after a whole group.
            append(run, pos_, static_cast<std::size_t>(end_ - pos_));
            pos_ = end_;
            finished_ = true;
            if (readerror_) {
                status_.damage = BinaryDamage::read_error;
                status_.at = endoff_;
            }
            return false;
        }
    }
}

void BinaryDxfSource::segment(const char* p, std::size_t n, int width) {
    restart(reinterpret_cast<const unsigned char*>(p), n, n, true, width);
}

void BinaryDxfSource::restart(const unsigned char* p, std::size_t n, std::uint64_t endoff, bool eof, int width) {
    pos_ = p;
    end_ = p + n;
    endoff_ = endoff;
    eof_ = eof;
    readerror_ = finished_ = eofgroup_ = false;
    started_ = true;
    scanned_ = 0;
    pending_.clear();
    pending_at_ = 0;
    status_ = Status{};
    status_.width = width;
}

}  // namespace vorandel::dxf
