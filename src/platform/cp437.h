// Code page 437, the character set of the PC text screen, and the UTF-8 the program's
// texts are written in.
//
// Every screen cell holds a cp437 byte. The program's texts (box drawing, the frame of
// each screen) are UTF-8 in the source and become cp437 on the way to the screen; the
// terminal draws each cell through the Unicode glyph of its byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorandel::platform {

// The glyph a PC shows for the byte. The control range 0x01-0x1F has the PC glyphs
// (0x01 is U+263A, 0x1B is U+2190); 0x00 shows as a blank and 0xFF as a no-break space.
char32_t cp437_to_unicode(std::uint8_t byte);

// The cp437 byte for a code point; nothing when cp437 has no such character.
// U+0000-U+007F map to themselves (so the control codes stay control codes for the
// console's output rules); every other glyph of the table maps back to its byte, and a
// few look-alikes are accepted as well (U+03B2 beta for 0xE1, U+03BC mu for 0xE6,
// U+2126 ohm for 0xEA).
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

// Decodes the UTF-8 character at s[pos] and advances pos past it. A malformed or
// truncated sequence, an overlong form or a surrogate yields nothing and advances pos
// by one byte.
std::optional<char32_t> next_utf8(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of c (a valid code point) to out.
void append_utf8(std::string& out, char32_t c);

// Program text to cp437 bytes: each character that cp437 lacks, and each malformed
// byte, becomes '?'.
std::string utf8_to_cp437(std::string_view utf8);

// cp437 bytes to UTF-8 through cp437_to_unicode.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace vorandel::platform
