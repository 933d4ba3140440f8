// Numbers computed by the converters, written for a DXF value line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vorandel::geom {

// Plain decimal notation, never an exponent: rounded to 10 decimals, trailing zeros dropped
// but one decimal kept ("12.5", "3.0", "-0.0001"); -0 is "0.0". The same text every run.
// Values that are not finite give "0.0" (the converters reject them before writing).
std::string decimal(double v);

// The same text into `buf` (at least kDecimalMax bytes, not terminated); returns its length.
inline constexpr std::size_t kDecimalMax = 400;
std::size_t decimal(double v, char* buf);

// The decimal digits of n, two at a time, written to end at `end`; returns where they
// begin (20 bytes before `end` at most).
inline char* digitsbefore(char* end, std::uint64_t n) {
    constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (n >= 100) {
        end -= 2;
        std::memcpy(end, kPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10) {
        end -= 2;
        std::memcpy(end, kPairs + 2 * n, 2);
    } else {
        *--end = static_cast<char>('0' + n);
    }
    return end;
}

}  // namespace vorandel::geom
