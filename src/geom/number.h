// Numbers computed by the converters, written for a DXF value line.
#pragma once

#include <cstddef>
#include <string>

namespace vorandel::geom {

// Plain decimal notation, never an exponent: rounded to 10 decimals, trailing zeros dropped
// but one decimal kept ("12.5", "3.0", "-0.0001"); -0 is "0.0". The same text every run.
// Values that are not finite give "0.0" (the converters reject them before writing).
std::string decimal(double v);

// The same text into `buf` (at least kDecimalMax bytes, not terminated); returns its length.
inline constexpr std::size_t kDecimalMax = 400;
std::size_t decimal(double v, char* buf);

}  // namespace vorandel::geom
