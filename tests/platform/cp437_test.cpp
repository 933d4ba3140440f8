// Code page 437 and the UTF-8 of the program's texts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/cp437.h"

using namespace vorandel::platform;

// Checks the code page 437 conversions in both directions, on strings and on single characters.
// Literal byte values come first, so a table that is wrong but consistent with itself cannot pass.
// A sweep of the nonzero bytes then proves the mapping reversible, and a last table fixes what bad
// input turns into.
TEST(Cp437, BoxAndOtherCharactersOfTheScreens) {
    struct Case {
        const char* utf8;
        unsigned byte;
    };
    const Case cases[] = {
        {"═", 0xCD}, {"║", 0xBA}, {"╔", 0xC9}, {"╗", 0xBB}, {"╚", 0xC8}, {"╝", 0xBC},
        {"╦", 0xCB}, {"╩", 0xCA}, {"╠", 0xCC}, {"╣", 0xB9}, {"╬", 0xCE},
        {"─", 0xC4}, {"│", 0xB3}, {"┌", 0xDA}, {"┐", 0xBF}, {"└", 0xC0}, {"┘", 0xD9},
        {"┼", 0xC5}, {"╒", 0xD5}, {"╖", 0xB7}, {"░", 0xB0}, {"▒", 0xB1}, {"▓", 0xB2},
        {"█", 0xDB}, {"▀", 0xDF}, {"■", 0xFE}, {"Ç", 0x80}, {"ü", 0x81}, {"é", 0x82},
        {"ÿ", 0x98}, {"£", 0x9C}, {"ƒ", 0x9F}, {"ß", 0xE1}, {"µ", 0xE6}, {"±", 0xF1},
        {"°", 0xF8}, {"²", 0xFD}, {"⌂", 0x7F}, {"☺", 0x01}, {"♥", 0x03}, {"◙", 0x0A},
        {"←", 0x1B}, {"▼", 0x1F},
        {"β", 0xE1}, {"μ", 0xE6}, {"Ω", 0xEA},  // look-alikes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_to_cp437(c.utf8), std::string(1, static_cast<char>(c.byte))) << c.utf8;
        const std::string s = c.utf8;
        // These three are checked for encoding only: β shares 0xE1 with ß and μ shares 0xE6 with
        // µ, and a byte can decode to just one character.
        if (s != "β" && s != "μ" && s != "Ω") {
            EXPECT_EQ(cp437_to_utf8(std::string(1, static_cast<char>(c.byte))), s);
        }
    }
}

// Every byte has a glyph of its own and finds its way back from it, so the terminal
// shows exactly what the screen holds.
TEST(Cp437, EveryByteRoundTripsThroughItsGlyph) {
    std::set<char32_t> glyphs;
    for (int b = 1; b <= 0xFF; ++b) {
        const char32_t g = cp437_to_unicode(static_cast<std::uint8_t>(b));
        glyphs.insert(g);
        const bool control = b < 0x20 || b == 0x7F;
        if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(g, static_cast<char32_t>(b)) << b;
        }
        if (control) {
            EXPECT_GE(g, 0xA0u) << "control byte " << b << " must draw as a glyph";
        }
        // ASCII controls map to themselves as code points; their glyphs map back too.
        EXPECT_EQ(unicode_to_cp437(g), static_cast<std::uint8_t>(b)) << std::hex << b;
    }
    // Byte 0 stays out of the loop because it decodes to a space, already the glyph of 0x20, and
    // so could not round-trip.
    EXPECT_EQ(glyphs.size(), 255u);
    EXPECT_EQ(cp437_to_unicode(0x00), U' ');
    EXPECT_EQ(unicode_to_cp437(U'\n'), 0x0A);
}

TEST(Cp437, MalformedUtf8AndMissingCharactersBecomeQuestionMarks) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "Queue: 0", "Queue: 0"},
        {"not in cp437", "a€b", "a?b"},
        {"outside the BMP", "a\xF0\x9F\x98\x80" "b", "a?b"},
        {"lone continuation", "a\x80" "b", "a?b"},
        {"truncated at the end", "a\xE2\x95", "a??"},
        {"overlong slash", "a\xC0\xAF" "b", "a??b"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"invalid lead", "\xFF\xFE", "??"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_to_cp437(c.in), c.out) << c.what;
}
