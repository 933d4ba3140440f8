#include "geom/number.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vorandel::geom {

namespace {

__extension__ typedef unsigned __int128 u128;  // the compilers' 128-bit integer

constexpr std::uint64_t kScale = 10000000000ull;  // 10 decimals

// The general form: the exact binary value rounded to 10 decimals by the library.
std::size_t slow(double v, char* buf) {
    auto res = std::to_chars(buf, buf + kDecimalMax, v, std::chars_format::fixed, 10);
    return static_cast<std::size_t>(res.ptr - buf);
}

// The usual case done in integers: |v| below 2^30 with a binary exponent that leaves a
// fraction. The value is m * 2^-s exactly, so v * 10^10 = m * 10^10 / 2^s, rounded to the
// nearest integer; an exact tie goes to the library so that its tie rule stays the only one.
// The text is the finished one (trailing zeros dropped, zero unsigned). Returns 0 when the
// value is not such a case.
std::size_t fast(double v, char* buf) {
    // |v| = m * 2^-s with m the 53-bit significand (subnormals go to the library).
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const int e = static_cast<int>((bits >> 52) & 0x7FF);
    if (e > 1052 || e < 962) return 0;  // |v| at or above 2^30, or below 2^-61
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int s = 1075 - e;  // in 23..113
    if (s > 100) return 0;
    const u128 p = static_cast<u128>(m) * kScale;  // below 2^87
    const u128 q = p >> s;
    const u128 rest = p - (q << s);
    const u128 half = static_cast<u128>(1) << (s - 1);
    if (rest == half) return 0;
    const std::uint64_t n = static_cast<std::uint64_t>(q) + (rest > half ? 1 : 0);
    if (n == 0) {  // rounds to zero, of either sign
        std::memcpy(buf, "0.0", 3);
        return 3;
    }
    const std::uint64_t whole = n / kScale;  // below 2^30
    const std::uint64_t frac = n % kScale;
    char* o = buf;
    if (bits >> 63) *o++ = '-';
    char digits[12];
    char* const wend = digits + sizeof digits;
    const char* w = digitsbefore(wend, whole);
    const auto wn = static_cast<std::size_t>(wend - w);
    std::memcpy(o, w, wn);
    o += wn;
    *o++ = '.';
    // The ten decimals with their leading zeros, then their trailing zeros dropped; one stays.
    char* d = o;
    std::memset(d, '0', 10);
    digitsbefore(d + 10, frac);
    int places = 10;
    while (places > 1 && d[places - 1] == '0') --places;
    o += places;
    return static_cast<std::size_t>(o - buf);
}

}  // namespace

std::size_t decimal(double v, char* buf) {
    if (!std::isfinite(v) || v == 0) {  // zero, the commonest of all (the Z of a flat curve)
        std::memcpy(buf, "0.0", 3);
        return 3;
    }
    if (const std::size_t len = fast(v, buf)) return len;
    std::size_t len = slow(v, buf);
    const char* dot = static_cast<const char*>(std::memchr(buf, '.', len));
    if (dot) {
        std::size_t keep = static_cast<std::size_t>(dot - buf) + 2;
        while (len > keep && buf[len - 1] == '0') --len;
    }
    if (len == 4 && std::memcmp(buf, "-0.0", 4) == 0) {
        std::memcpy(buf, "0.0", 3);
        len = 3;
    }
    return len;
}

std::string decimal(double v) {
    char buf[kDecimalMax];
    return std::string(buf, decimal(v, buf));
}

}  // namespace vorandel::geom
