/*
 * Checks the way from raw MText to placed text, and the writing of numbers. mtext_lines removes
 * the formatting codes and splits the text, wrap breaks the lines at a width, and place gives each
 * piece its position and alignment; the tests take these steps singly and in a chain. The decimal
 * tests compare its output with fixed texts and with std::to_chars.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "geom/mtext.h"
#include "geom/number.h"

namespace vorandel::geom {
namespace {

using Lines = std::vector<std::string>;

TEST(MText, FormattingCodesAreRemoved) {
    // A stacked fraction joins the text before it, so 1 followed by a stacked 1/2 reads 11/2, and
    // # and ^ both become a slash. A code cut off by the end of the text vanishes, while \U+ and
    // %% codes pass through.
    const struct {
        const char* raw;
        Lines lines;
    } cases[] = {
        {"plain", {"plain"}},
        {"one\\Ptwo\\Pthree", {"one", "two", "three"}},
        {"{\\fArial|b1|i0;bold} \\H2.5x;big \\C1;red\\W0.8;narrow", {"bold big rednarrow"}},
        {"\\Lunder\\l \\Oover\\o \\Kstrike\\k", {"under over strike"}},
        {"\\A1;\\Q15;\\T1.2;\\pi-1,l2;text", {"text"}},
        {"1\\S1/2; inch and \\S3#4; and \\S+0.1^-0.2;", {"11/2 inch and 3/4 and +0.1/-0.2"}},
        {"a\\~b", {"a b"}},
        {"back\\\\slash \\{braces\\}", {"back\\slash {braces}"}},
        {"line^Jfeed\nraw", {"line", "feed", "raw"}},
        {"\\U+00B0 and %%d stay", {"\\U+00B0 and %%d stay"}},
        {"\\fArial;unfinished \\H3", {"unfinished "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        Lines got = wrap(mtext_lines(c.raw), 0, 1);
        // Trailing blanks are dropped.
        Lines want = c.lines;
        for (auto& l : want) while (!l.empty() && l.back() == ' ') l.pop_back();
        EXPECT_EQ(got, want);
    }
}

TEST(MText, WordsWrapAtTheReferenceWidthInOrder) {
    Lines in = {"the quick brown fox jumps over the lazy dog"};
    // The width 7 divided by the character width 0.7 gives the ten characters.
    Lines out = wrap(in, 10 * 0.7, 0.7);  // ten characters a line
    for (const auto& l : out) EXPECT_LE(shown_chars(l), 10u);
    std::string joined;
    for (const auto& l : out) joined += (joined.empty() ? "" : " ") + l;
    EXPECT_EQ(joined, in[0]);
    EXPECT_EQ(wrap({"unbreakablewordhere"}, 3, 1), Lines{"unbreakablewordhere"});
    EXPECT_EQ(wrap({"a\x01" "b"}, 1, 1), Lines{"a b"});  // a hard blank does not break
    EXPECT_EQ(wrap(in, 0, 1), in);
    // Five shown characters: the \U+ code, %%d, %%123, the two-byte é and x.
    EXPECT_EQ(shown_chars("\\U+00B0%%d%%123\xc3\xa9x"), 5u);
}

TEST(MText, LinesLandWhereTheAttachmentPutsThem) {
    Lines three = {"aa", "bb", "cc"};
    // Attachments count row by row: 1 to 3 top, 4 to 6 middle, 7 to 9 bottom, each from left to
    // right.
    for (int att = 1; att <= 9; ++att) {
        SCOPED_TRACE(att);
        TextBox box;
        box.insert = {10, 20};
        box.height = 2;
        box.angle = 30;
        box.spacing = 1.5;
        box.attachment = att;
        auto pieces = place(box, three);
        ASSERT_EQ(pieces.size(), 3u);
        // Lines are 5/3 of the height apart, times the spacing: 1.5 * 5 / 3 * 2 = 5.
        double step = 1.5 * 5.0 / 3.0 * 2;
        double rad = 30 * 3.14159265358979323846 / 180;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& p = pieces[i];
            EXPECT_EQ(p.halign, (att - 1) % 3);
            EXPECT_EQ(p.valign, att <= 3 ? 3 : (att <= 6 ? 2 : 0));
            // In the text's own frame: x along the rotation, y across it.
            double dx = p.align.x - 10, dy = p.align.y - 20;
            double lx = dx * std::cos(rad) + dy * std::sin(rad);
            double ly = -dx * std::sin(rad) + dy * std::cos(rad);
            EXPECT_NEAR(lx, 0, 1e-9);
            // With that step the three lines lie at 0, -5, -10 for the top row, 5, 0, -5 for the
            // middle and 10, 5, 0 for the bottom, so the block hangs from, is centred on or stands
            // on the insertion point.
            double want = att <= 3 ? -step * i : (att <= 6 ? step * (1.0 - i) : step * (2.0 - i));
            EXPECT_NEAR(ly, want, 1e-9);
        }
    }
}

TEST(MText, LongLinesAreCutIntoPiecesAlongTheLine) {
    std::string line;
    // Each word takes 8 bytes but shows 6 characters. The 799 bytes need at least four pieces of
    // 255.
    for (int i = 0; i < 100; ++i) line += "word%%d ";
    line.pop_back();
    TextBox box;
    box.charw = 1;
    auto pieces = place(box, {line});
    ASSERT_GT(pieces.size(), 3u);
    std::string joined;
    double x = 0;
    for (const auto& p : pieces) {
        EXPECT_LE(p.text.size(), 255u);
        // A piece ending in % would have split a %%d code.
        EXPECT_NE(p.text.substr(p.text.size() - 1), "%");
        EXPECT_NEAR(p.align.x, x, 1e-9);  // each piece starts where the one before ends
        EXPECT_EQ(p.halign, 0);
        x += shown_chars(p.text);
        joined += p.text;
    }
    EXPECT_EQ(joined, line);
}

TEST(MText, AMegabyteOfTextIsHandledInOnePass) {
    std::string big;
    while (big.size() < (1u << 20)) big += "\\fArial;word {\\H2;x}\\P";
    auto lines = mtext_lines(big);
    // Each 22-byte repetition ends one line, so there are over 47000.
    EXPECT_GT(lines.size(), 30000u);
    auto wrapped = wrap(lines, 20, 1);
    auto pieces = place(TextBox{}, wrapped);
    EXPECT_EQ(pieces.size(), wrapped.size());
}

TEST(Decimal, PlainNotationAlways) {
    EXPECT_EQ(decimal(12.5), "12.5");
    EXPECT_EQ(decimal(3), "3.0");
    EXPECT_EQ(decimal(-0.0), "0.0");
    // Rounding is to ten decimals, at least one is kept, and a zero loses its minus sign.
    EXPECT_EQ(decimal(1e-12), "0.0");
    EXPECT_EQ(decimal(-0.0001), "-0.0001");
    EXPECT_EQ(decimal(1e20), "100000000000000000000.0");
    EXPECT_EQ(decimal(0.1 + 0.2), "0.3");
}

// The integer path must give the library's correctly rounded text, ties and all.
TEST(Decimal, SameAsCorrectRoundingAtEveryMagnitude) {
    auto reference = [](double v) {
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 10);
        std::string s(buf, r.ptr);
        while (s.size() > s.find('.') + 2 && s.back() == '0') s.pop_back();
        return s == "-0.0" ? std::string("0.0") : s;
    };
    // A fixed xorshift seed gives the same values on each run.
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 200000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // The top 53 bits make a fraction in [0, 1); with exponents from -60 to 29 the magnitudes
        // stay below 2^29.
        double mant = static_cast<double>(x >> 11) / 9007199254740992.0;
        double v = std::ldexp(mant, static_cast<int>(x % 90) - 60) * ((x >> 7) & 1 ? -1 : 1);
        ASSERT_EQ(decimal(v), reference(v)) << v;
    }
    // Multiples of 1/2048 end in a 5 at the eleventh decimal and are exact in binary, so they are
    // true ties. Others sit at a carry or around 2^30.
    for (double v : {1.0 / 2048, 3.0 / 2048, -5.0 / 2048, 0.00000000005, 1073741823.99999999995,
                     1073741824.5, 65290.316174, 0.99999999995, 9.5e-11, 5e-11})
        EXPECT_EQ(decimal(v), reference(v)) << v;
}

}  // namespace
}  // namespace vorandel::geom
