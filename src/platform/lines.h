// Line ends found 64 bytes at a time, for text read line by line from memory. A search
// for each line on its own (memchr) costs more than the line, at 7 bytes a line: this finds
// the LFs of 64 bytes in four compares and keeps them as the bits of one word.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorandel::platform {

class LineEnds {
public:
    LineEnds(const char* text, std::size_t size) : text_(text), size_(size) {}

    // Where the line that holds the byte at `from` ends: just past its LF, or the size of
    // the text when no LF follows. `from` may be any place, but the search goes fastest
    // forwards from the last answer. The bytes before the last answer may change between
    // calls; those after it may not.
    std::size_t next(std::size_t from) {
        if (from >= size_) return size_;
        std::size_t base = from & ~std::size_t{63};
        std::uint64_t m = base == base_ ? bits_ : load(base);
        m &= ~std::uint64_t{0} << (from - base);
        while (m == 0) {
            base += 64;
            if (base >= size_) {
                base_ = kNone;
                return size_;
            }
            m = load(base);
        }
        base_ = base;
        bits_ = m;
        return base + static_cast<std::size_t>(__builtin_ctzll(m)) + 1;
    }

private:
    static constexpr std::size_t kNone = ~std::size_t{0};

    // The LFs of the 64 bytes from `base` on (those before the end of the text).
    std::uint64_t load(std::size_t base) const {
        const char* p = text_ + base;
        const std::size_t n = size_ - base < 64 ? size_ - base : 64;
#if defined(__SSE2__)
        if (n == 64) {
            const __m128i lf = _mm_set1_epi8('\n');
            std::uint64_t m = 0;
            for (int k = 0; k < 4; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                m |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))} << (16 * k);
            }
            return m;
        }
#endif
        std::uint64_t m = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] == '\n') m |= std::uint64_t{1} << i;
        return m;
    }

    const char* text_;
    std::size_t size_;
    std::size_t base_ = kNone;  // the 64 bytes whose LFs `bits_` holds (those at or past the last answer)
    std::uint64_t bits_ = 0;
};

}  // namespace vorandel::platform
