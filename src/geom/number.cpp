#include "geom/number.h"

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
    int exp = 0;
    double f = std::frexp(std::fabs(v), &exp);  // |v| = f * 2^exp, f in [0.5, 1)
    if (exp > 30 || exp < -60) return 0;
    const auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));  // exact: 53 bits
    const int s = 53 - exp;                                         // |v| = m * 2^-s, s in 23..113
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
    std::uint64_t whole = n / kScale, frac = n % kScale;
    char* o = buf;
    if (std::signbit(v)) *o++ = '-';
    char digits[24];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (k) *o++ = digits[--k];
    *o++ = '.';
    // The decimals without their trailing zeros; one stays.
    int places = 10;
    if (frac == 0) {
        places = 1;
    } else {
        while (frac % 10 == 0) {
            frac /= 10;
            --places;
        }
    }
    for (int i = places - 1; i >= 0; --i) {
        o[i] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    o += places;
    return static_cast<std::size_t>(o - buf);
}

}  // namespace

std::size_t decimal(double v, char* buf) {
    if (!std::isfinite(v)) {
        std::memcpy(buf, "0.0", 3);
        return 3;
    }
    if (v != 0)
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
