/*
 * Converts between cp437 bytes and Unicode, and reads and writes UTF-8 one character at a time. A
 * single glyph table serves the way to Unicode by direct indexing; for the way back, two sorted
 * tables are derived from it on first use and searched by halving. The string functions at the end
 * chain these steps: decode, look up, append. Input that cannot be decoded or has no cp437 byte
 * yields an empty optional, which utf8_to_cp437() turns into a question mark.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vorandel::platform {

namespace {

// The glyph of every byte, as the PC character generator draws it.
constexpr std::array<char16_t, 256> kGlyphs = {
    // 0x00-0x1F: the PC glyphs of the control range (0x00 draws as a blank).
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20-0x7F: ASCII, with the house glyph for 0x7F.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    // 0x80-0xAF: accented letters, currency, punctuation.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0-0xDF: shades, single and double box drawing, blocks.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0-0xFF: Greek letters and mathematical signs.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Characters outside the table that texts commonly use for a cp437 glyph.
constexpr std::array<std::pair<char16_t, std::uint8_t>, 3> kLookAlikes = {{
    {0x03B2, 0xE1},  // beta, drawn by the PC like sharp s
    {0x03BC, 0xE6},  // Greek mu, the micro sign's twin
    {0x2126, 0xEA},  // ohm sign, the Greek capital omega's twin
}};

using Reverse = std::array<std::pair<char16_t, std::uint8_t>, 128 + kLookAlikes.size()>;

// The upper half of the table and the look-alikes, sorted by code point.
const Reverse& reverse_table() {
    // Built once on the first call; the language makes that initialisation safe when several
    // threads arrive together.
    static const Reverse table = [] {
        Reverse t{};
        std::size_t n = 0;
        // The 128 upper bytes and the 3 look-alikes fill the array exactly. A further look-alike
        // needs the element count of kLookAlikes raised, and the size here follows.
        for (int b = 0x80; b <= 0xFF; ++b) t[n++] = {kGlyphs[b], static_cast<std::uint8_t>(b)};
        for (const auto& p : kLookAlikes) t[n++] = p;
        // Pairs compare by code point first, which is the order the binary search in lookup()
        // depends on.
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

// The control-range glyphs, sorted, for mapping U+263A and friends back to 0x01-0x1F.
const std::array<std::pair<char16_t, std::uint8_t>, 32>& control_glyphs() {
    static const auto table = [] {
        std::array<std::pair<char16_t, std::uint8_t>, 32> t{};
        for (int b = 0; b < 32; ++b) t[b] = {kGlyphs[b], static_cast<std::uint8_t>(b)};
        t[0] = {0xFFFF, 0};  // 0x00 draws as a blank but a blank is 0x20
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

// Finds the first entry not below c, so the equality test is needed to tell a hit from its next
// larger neighbour. The table must be sorted by code point; being a template, it takes both table
// sizes.
template <typename Table>
std::optional<std::uint8_t> lookup(const Table& table, char32_t c) {
    auto it = std::lower_bound(table.begin(), table.end(), c,
                               [](const auto& entry, char32_t key) { return entry.first < key; });
    if (it != table.end() && it->first == c) return it->second;
    return std::nullopt;
}

}  // namespace

char32_t cp437_to_unicode(std::uint8_t byte) { return kGlyphs[byte]; }

// The order of the tests matters. Codes below 0x80 stand for themselves, so U+0007 stays control
// code 7, while U+2022 reaches the control glyphs and also gives 7. U+2302 needs its own line
// because 0x7F lies in neither table.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    // Table entries are 16 bits wide, so nothing above this can match.
    if (c > 0xFFFF) return std::nullopt;
    if (c == 0x2302) return 0x7F;
    if (auto b = lookup(reverse_table(), c)) return b;
    return lookup(control_glyphs(), c);
}

// pos must lie inside s, since the lead byte is read before any length check. On success pos moves
// past the whole sequence; on failure it moves by one byte only, so decoding resumes at the very
// next byte and a valid character after a broken one is not swallowed.
std::optional<char32_t> next_utf8(std::string_view s, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t len;
    char32_t c;
    // The smallest code point that needs this many bytes, used below to refuse overlong forms.
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
        len = 2, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, c = lead & 0x07, min = 0x10000;
    } else {
        // A continuation byte with no lead before it, or a byte from 0xF8 up.
        ++pos;
        return std::nullopt;
    }
    // The text ends inside the sequence. Checked before the loop, which would otherwise read past
    // the end.
    if (s.size() - pos < len) {
        ++pos;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char cont = byte(pos + i);
        if ((cont & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 98 BA goes 0x2, 0x98, 0x263A.
        c = (c << 6) | (cont & 0x3F);
    }
    // Refuses overlong forms (C0 80 would give 0), values beyond Unicode's range and the
    // surrogates, such as ED A0 80 for 0xD800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += len;
    return c;
}

// Splits the code point into groups of six bits from the low end, with the rest in the lead byte:
// U+2302 becomes E2 8C 82. The value is encoded as given, without a check for surrogates or range.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8_to_cp437(std::string_view utf8) {
    std::string out;
    // Each step consumes at least one byte and appends exactly one, so the result never outgrows
    // this.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        auto c = next_utf8(utf8, pos);
        auto b = c ? unicode_to_cp437(*c) : std::nullopt;
        // A malformed sequence can give several question marks, one for each byte skipped.
        out += static_cast<char>(b ? *b : '?');
    }
    return out;
}

std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    // Only a lower bound, as glyphs outside ASCII take two or three bytes.
    out.reserve(bytes.size());
    // Control bytes become glyphs too: 0x0A turns into U+25D9, not a line feed, and
    // utf8_to_cp437() turns it back into 0x0A. Byte 0 does not survive the round trip, as it is
    // drawn as a blank and returns as 0x20.
    for (unsigned char b : bytes) append_utf8(out, cp437_to_unicode(b));
    return out;
}

}  // namespace vorandel::platform
