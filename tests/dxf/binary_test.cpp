// Binary DXF input: the decoder on hand-built files (every value form, both code widths,
// damaged input, any read size) and, through the engine, binary drawings against their
// ASCII twins for every target.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

#include "dxf/binary.h"
#include "dxf/translate_helper.h"
#include "support/testsupport.h"

using namespace vorandel;

namespace {

// Builds a binary DXF file group by group, with 1-byte (Release 12) or 2-byte codes.
class Bin {
public:
    explicit Bin(int width) : width_(width) { bytes_.assign(dxf::kBinarySentinel); }
    Bin& code(int c) {
        if (width_ == 2) return le(static_cast<std::uint64_t>(c), 2);
        if (c >= 255) {
            bytes_ += '\xff';
            return le(static_cast<std::uint64_t>(c), 2);
        }
        bytes_ += static_cast<char>(c);
        return *this;
    }
    Bin& str(int c, std::string_view s) {
        code(c);
        bytes_ += s;
        bytes_ += '\0';
        return *this;
    }
    Bin& real(int c, double d) {
        std::uint64_t v;
        std::memcpy(&v, &d, 8);
        return code(c).le(v, 8);
    }
    Bin& integer(int c, long long v, int size) { return code(c).le(static_cast<std::uint64_t>(v), size); }
    Bin& chunk(int c, std::string_view data) {
        code(c);
        bytes_ += static_cast<char>(data.size());
        bytes_ += data;
        return *this;
    }
    Bin& raw(std::string_view b) {
        bytes_ += b;
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    Bin& le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_ += static_cast<char>((v >> (8 * i)) & 0xff);
        return *this;
    }
    int width_;
    std::string bytes_;
};

struct Decoded {
    std::string text;
    dxf::BinaryDamage damage;
    std::uint64_t at;
    int width;
};

// Decodes in reads of `chunk` bytes from a source read in blocks of `block`.
Decoded decode(const std::string& bytes, std::size_t chunk = 4096, std::size_t block = 64,
               std::size_t headsize = 0, bool threaded = true) {
    platform::MemorySource raw(std::string_view(bytes).substr(headsize));
    dxf::BinaryDxfSource src(raw, std::string_view(bytes).substr(0, headsize), block, threaded);
    Decoded d;
    std::vector<char> buf(chunk);
    long n;
    while ((n = src.read(buf.data(), chunk)) > 0) d.text.append(buf.data(), static_cast<std::size_t>(n));
    d.damage = src.damage();
    d.at = src.damage_offset();
    d.width = src.code_width();
    return d;
}

struct Line2 {
    std::string_view code, value;
};

// The groups of a translation (CR LF or LF line ends).
std::vector<Line2> outgroups(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.push_back(l);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    std::vector<Line2> gs;
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) gs.push_back({lines[i], lines[i + 1]});
    return gs;
}

const std::string kHead = vtest::crlf(vtest::lines({"  0", "SECTION", "  2", "ENTITIES"}));

TEST(BinaryDxf, RecognisesOnlyTheWholeSentinel) {
    const std::string s(dxf::kBinarySentinel);
    EXPECT_TRUE(dxf::is_binary_dxf(s));
    EXPECT_TRUE(dxf::is_binary_dxf(s + "\0SECTION"));
    EXPECT_FALSE(dxf::is_binary_dxf(s.substr(0, 21)));  // the NUL is part of it
    EXPECT_FALSE(dxf::is_binary_dxf("AutoCAD Binary DXF\n\x1a"));
    EXPECT_FALSE(dxf::is_binary_dxf("  0\r\nSECTION\r\n"));
    EXPECT_FALSE(dxf::is_binary_dxf(""));
}

// Every value form, in the text the ASCII form holds, for both code widths.
TEST(BinaryDxf, WritesEveryValueFormAsTheAsciiFormHoldsIt) {
    for (int width : {1, 2}) {
        SCOPED_TRACE(width);
        Bin b(width);
        b.str(0, "SECTION").str(2, "ENTITIES").str(0, "LINE").str(8, "0");
        b.integer(62, -7, 2).integer(70, 65535, 2);  // 16-bit values are signed
        b.real(10, 0.0).real(20, 12.5).real(30, 1e-5).real(40, -0.0).real(41, 0.1);
        b.real(42, 1e20).real(43, -123456.78125).real(44, 2.0 / 3.0);
        b.str(1000, "caret\nZ\x1a^end").chunk(1004, std::string("\x00\xab\x7f", 3));
        b.integer(1070, 300, 2).integer(1071, -100000, 4).real(1040, 3.0);
        b.str(0, "EOF");
        const std::string expected = kHead + vtest::crlf(vtest::lines({
            "  0", "LINE", "  8", "0", " 62", "    -7", " 70", "    -1",
            " 10", "0.0", " 20", "12.5", " 30", "0.00001", " 40", "-0.0", " 41", "0.1",
            " 42", "100000000000000000000.0", " 43", "-123456.78125", " 44", "0.6666666666666666",
            "1000", "caret^JZ^Z^end", "1004", "00AB7F", "1070", "   300", "1071", "  -100000",
            "1040", "3.0", "  0", "EOF"}));
        Decoded d = decode(b.bytes());
        EXPECT_EQ(d.text, expected);
        EXPECT_EQ(d.damage, dxf::BinaryDamage::none);
        EXPECT_EQ(d.width, width);
    }
    // The forms only files of Release 13 and newer hold.
    Bin b(2);
    b.str(0, "SECTION").str(2, "ENTITIES").str(100, "AcDbEntity").integer(90, -2, 4);
    b.integer(160, 1234567890123LL, 8).integer(290, 1, 1).integer(280, 3, 2).integer(370, -3, 2);
    b.integer(420, 16777215, 4).chunk(310, "\x01\x02").str(330, "1F").real(1010, -1.5);
    b.str(0, "EOF");
    EXPECT_EQ(decode(b.bytes()).text,
              kHead + vtest::crlf(vtest::lines({"100", "AcDbEntity", " 90", "       -2", "160",
                                                "     1234567890123", "290", "     1", "280", "     3",
                                                "370", "    -3", "420", " 16777215", "310", "0102",
                                                "330", "1F", "1010", "-1.5", "  0", "EOF"})));
    // The widest integers: longer than their columns, they take what they need.
    Bin x(2);
    x.str(0, "SECTION").str(2, "ENTITIES").integer(160, INT64_MIN, 8).integer(160, INT64_MAX, 8);
    x.integer(90, INT32_MIN, 4).integer(62, INT16_MIN, 2).integer(290, 255, 1).str(0, "EOF");
    EXPECT_EQ(decode(x.bytes()).text,
              kHead + vtest::crlf(vtest::lines({"160", "-9223372036854775808", "160", "9223372036854775807",
                                                " 90", "-2147483648", " 62", "-32768", "290", "   255", "  0",
                                                "EOF"})));
    // Integers of every length, each size and sign, against printf's right-aligned form.
    std::vector<long long> ints;
    for (long long p = 1; p < 1000000000000000000LL; p *= 10) ints.insert(ints.end(), {p - 1, p, -p, 1 - p});
    std::mt19937_64 random(7);
    for (int i = 0; i < 3000; ++i) ints.push_back(static_cast<long long>(random()) >> (random() % 64));
    Bin all(2);
    all.str(0, "SECTION");
    std::vector<std::string> want;
    for (long long v : ints) {
        char line[32];
        if (v == static_cast<std::int16_t>(v)) {
            all.integer(70, v, 2);
            std::snprintf(line, sizeof line, "%6lld", v);
            want.push_back(line);
        }
        if (v == static_cast<std::int32_t>(v)) {
            all.integer(90, v, 4);
            std::snprintf(line, sizeof line, "%9lld", v);
            want.push_back(line);
        }
        all.integer(160, v, 8);
        std::snprintf(line, sizeof line, "%18lld", v);
        want.push_back(line);
    }
    const std::string text = decode(all.bytes(), 1 << 16, 1 << 16).text;
    const std::vector<Line2> got = outgroups(text);
    ASSERT_EQ(got.size(), want.size() + 1);
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i + 1].value, want[i]) << i;
}

// Every double comes out as the shortest decimal that reads back to it, with a point and
// without an exponent: the same digits as std::to_chars in fixed notation, for edge cases,
// values of a few decimals (the fast path) and random bit patterns.
TEST(BinaryDxf, DoublesAreTheShortestDecimalThatReadsBack) {
    std::vector<double> values = {5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e-7, 0.5, 0.25,
                                  123456789.0, -0.30000000000000004, 299792458.0, 6.02214076e23, 1e15,
                                  4503599627370495.5, 9007199254740993.0, 0.1 + 0.2, 1.0 / 3.0, 1e-5, 1e22};
    std::mt19937_64 random(18);
    for (int i = 0; i < 20000; ++i) {
        const auto n = static_cast<double>(random() % 100000000000ull);
        values.push_back(n / std::pow(10.0, static_cast<double>(random() % 12)) * (i % 2 ? -1 : 1));
        values.push_back(static_cast<double>(random() % 1000) * std::pow(2.0, -static_cast<double>(random() % 20)));
        double d;
        do {
            const std::uint64_t b = random();
            std::memcpy(&d, &b, 8);
        } while (!std::isfinite(d));
        values.push_back(d);
    }
    Bin b(2);
    b.str(0, "SECTION");
    for (double v : values) b.real(10, v);
    const std::string text = decode(b.bytes(), 1 << 16, 1 << 16).text;
    const std::vector<Line2> gs = outgroups(text);
    ASSERT_EQ(gs.size(), values.size() + 1);
    int shown = 0;
    for (std::size_t i = 0; i < values.size() && shown < 5; ++i) {
        const double v = values[i];
        const std::string line(gs[i + 1].value);
        char ref[400];
        const auto r = std::to_chars(ref, ref + sizeof ref, v, std::chars_format::fixed);
        std::string expected(ref, r.ptr);
        if (expected.find('.') == std::string::npos) expected += ".0";
        // Beyond 2^53 the fixed notation of to_chars writes every digit of the binary value;
        // the shortest digits and zeros read back just as well.
        const bool same = std::fabs(v) < 0x1p53 ? line == expected : std::strtod(line.c_str(), nullptr) == v;
        const bool form = line.find_first_of("eE") == std::string::npos && line.find('.') != std::string::npos;
        if (!same || !form) {
            ADD_FAILURE() << std::hexfloat << v << ": " << line << ", to_chars " << expected;
            ++shown;
        }
    }
}

// The text does not depend on how the input arrives or is asked for: reads of one byte,
// blocks smaller than a group, a string far longer than the block, head bytes taken
// beforehand by the caller.
TEST(BinaryDxf, TextIndependentOfReadAndBlockSizes) {
    for (int width : {1, 2}) {
        Bin b(width);
        b.str(0, "SECTION").str(2, "ENTITIES");
        for (int i = 0; i < 40; ++i) b.str(0, "POINT").str(8, "LAYER" + std::to_string(i)).real(10, i * 0.25);
        b.str(1000, std::string(10000, 'x')).chunk(1004, std::string(255, '\x5a')).str(0, "EOF");
        const Decoded whole = decode(b.bytes(), 1 << 20, 1 << 20);
        ASSERT_EQ(whole.damage, dxf::BinaryDamage::none);
        for (bool threaded : {true, false})
            for (std::size_t chunk : {1u, 3u, 7u, 600u})
                for (std::size_t block : {64u, 100u, 4096u})
                    for (std::size_t head : {0u, 5u, 22u, 30u}) {
                        SCOPED_TRACE(testing::Message()
                                     << width << " " << threaded << " " << chunk << " " << block << " " << head);
                        const Decoded d = decode(b.bytes(), chunk, block, head, threaded);
                        EXPECT_EQ(d.text, whole.text);
                        EXPECT_EQ(d.damage, dxf::BinaryDamage::none);
                    }
    }
}

// What the input throws (a signal handled by the caller's source) comes out of read() on
// the caller's side; the decoding thread stops with the source.
TEST(BinaryDxf, ThrowingInputEndsTheReadingAndTheThread) {
    Bin b(1);
    b.str(0, "SECTION").str(2, "ENTITIES");
    for (int i = 0; i < 2000; ++i) b.str(0, "POINT").str(8, "0").real(10, i);
    for (std::size_t cut : {0u, 10u, 5000u}) {
        vtest::ThrowingSource raw(b.bytes(), cut);
        dxf::BinaryDxfSource src(raw, {}, 64);
        char buf[100];
        EXPECT_THROW(
            {
                while (src.read(buf, sizeof buf) > 0) {
                }
            },
            std::runtime_error);
    }
}

// Damaged input: the text ends after the last whole group, the damage is named with the
// offset of the group it was found in, and the engine makes its end-of-input report.
TEST(BinaryDxf, DamagedInputEndsAfterTheLastWholeGroup) {
    const std::string ok1 = Bin(1).str(0, "SECTION").str(2, "ENTITIES").str(0, "LINE").bytes();
    const std::string ok2 = Bin(2).str(0, "SECTION").str(2, "ENTITIES").str(0, "LINE").bytes();
    const std::string wholetext = kHead + vtest::crlf(vtest::lines({"  0", "LINE"}));
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t goodsize;  // bytes of the whole groups before the damage
        dxf::BinaryDamage damage;
    };
    const std::string sentinel(dxf::kBinarySentinel);
    const Case cases[] = {
        {"double cut", ok1 + std::string("\x0a\x00\x00\x00", 4), ok1.size(), dxf::BinaryDamage::cut_group},
        {"code cut", ok2 + "\x0a", ok2.size(), dxf::BinaryDamage::cut_group},
        {"escape cut", ok1 + "\xff\xe8", ok1.size(), dxf::BinaryDamage::cut_group},
        {"string without NUL", ok2 + std::string("\x08\x00LAY", 5), ok2.size(),
         dxf::BinaryDamage::unterminated_string},
        {"chunk past the end", ok1 + "\xff\xec\x03\x10\x01\x02", ok1.size(), dxf::BinaryDamage::chunk_past_end},
        {"unknown code", ok1 + "\xf0\x01\x02", ok1.size(), dxf::BinaryDamage::unknown_code},
        {"unknown 2-byte code", ok2 + std::string("\x00\x53\x45\x43", 4), ok2.size(),
         dxf::BinaryDamage::unknown_code},
        {"width switch", ok1 + std::string("\x00\x00LINE\x00", 7), ok1.size(), dxf::BinaryDamage::width_switch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t chunk : {1u, 4096u}) {
            const Decoded d = decode(c.bytes, chunk, 64, 0, chunk == 1);
            EXPECT_EQ(d.text, wholetext);
            EXPECT_EQ(d.damage, c.damage);
            EXPECT_EQ(d.at, c.goodsize);
        }
        // Through the engine: what came before the damage, the end-of-input report, and
        // the damage in the result.
        const vtest::Translated t = vtest::translate(c.bytes, 4);
        EXPECT_EQ(t.out, vtest::translate(wholetext, 4).out);
        EXPECT_EQ(t.rep.eofs, 1);
        EXPECT_TRUE(t.result.damaged);
        ASSERT_EQ(t.result.report.notes.size(), 1u);
        EXPECT_NE(t.result.report.notes[0].find(std::string(dxf::describe(c.damage))), std::string::npos);
    }
    for (const std::string& bad : {sentinel.substr(0, 21), std::string("AutoCAD Binary DXF\r\n\x1a\x01\x00S", 24)}) {
        const Decoded d = decode(bad);
        EXPECT_EQ(d.text, "");
        EXPECT_EQ(d.damage, dxf::BinaryDamage::no_sentinel);
    }
    // Whole groups to the end and no EOF group: not damage for the decoder; the engine
    // reports the early end.
    EXPECT_EQ(decode(ok1).damage, dxf::BinaryDamage::none);
    EXPECT_EQ(decode(sentinel).text, "");
    // Bytes after the EOF group (padding) are not decoded.
    const Decoded padded = decode(Bin(1).str(0, "SECTION").str(2, "ENTITIES").str(0, "EOF").raw(std::string(9, '\0')).bytes());
    EXPECT_EQ(padded.text, kHead + vtest::crlf(vtest::lines({"  0", "EOF"})));
    EXPECT_EQ(padded.damage, dxf::BinaryDamage::none);
}

// The threaded source cuts its input where a 0 group seems to begin (with 2-byte codes,
// where none does, where a few groups seem to). The drawing holds values whose bytes read
// as one (an integer 00 'A' 'B' 00 after its code), stretches far longer than a run with
// none (a long string, many vertices), and ends in every way (damage, the EOF group, an empty 0
// group, a long string, a block end inside a group): the text, the damage and its offset
// are those of the unthreaded source.
TEST(BinaryDxf, DamageAfterLongRunsOfGroupsIsFoundAsWithoutThreads) {
    struct End {
        const char* name;
        std::string one, two;  // the end in the 1- and the 2-byte form
        dxf::BinaryDamage damage;
    };
    const std::string tail(40, '\x07');
    const End ends[] = {
        {"unknown code", "\xf0" + tail, std::string("\xf0\x01", 2) + tail, dxf::BinaryDamage::unknown_code},
        {"width switch", std::string("\x00\x00LINE\x00", 7) + tail, "", dxf::BinaryDamage::width_switch},
        {"EOF and padding", std::string("\x00" "EOF\x00", 5) + tail, std::string("\x00\x00" "EOF\x00", 6) + tail,
         dxf::BinaryDamage::none},
        {"double cut", std::string("\x0a\x01\x02", 3), std::string("\x0a\x00\x01", 3), dxf::BinaryDamage::cut_group},
        {"string without NUL", "\x08" + std::string(300, 'L'), std::string("\x08\x00", 2) + std::string(300, 'L'),
         dxf::BinaryDamage::unterminated_string},
        {"chunk past the end", "\xff\xec\x03\xc8" + tail, std::string("\xec\x03\xc8", 3) + tail,
         dxf::BinaryDamage::chunk_past_end},
    };
    for (int width : {1, 2}) {
        Bin b(width);
        b.str(0, "SECTION").str(2, "ENTITIES");
        for (int i = 0; i < 300; ++i) {
            b.str(0, "LINE").str(8, i % 7 ? "0" : "").real(10, i * 0.5).real(20, -1.0 / (i + 3));
            b.integer(62, i, 2).integer(90, -i, 4).integer(160, i * 100000007LL, 8).integer(290, i & 1, 1);
            b.str(1000, std::string(static_cast<std::size_t>(i % 90), 'x')).integer(1071, i, 4);
            if (i % 5 == 0) b.chunk(310, std::string(static_cast<std::size_t>(i % 200), '\x5a'));
            if (i % 11 == 0) b.str(1, std::string(100 + i, 'T'));
            if (i % 3 == 0) b.integer(90, 0x00424100, 4);  // 5A 00 41 42 00: "0 AB" one byte on
            if (i % 60 == 7) b.str(1, std::string(3000, 'L'));
            if (i % 60 == 31)  // an entity of many vertices: no 0 group for 16 KB
                for (int v = 0; v < 800; ++v) b.real(10, v * 0.5 - i).real(20, 1.0 / (v + 1));
        }
        const std::size_t body = b.bytes().size();
        for (const End& e : ends) {
            const std::string& end = width == 1 ? e.one : e.two;
            if (end.empty()) continue;
            SCOPED_TRACE(std::string(e.name) + " width " + std::to_string(width));
            const std::string bytes = b.bytes() + end;
            const Decoded want = decode(bytes, 4096, 64, 0, false);
            EXPECT_EQ(want.damage, e.damage);
            if (e.damage != dxf::BinaryDamage::none) {
                EXPECT_EQ(want.at, body);
            }
            for (std::size_t block : {64u, 1000u, 4096u, 1u << 18}) {
                const Decoded d = decode(bytes, 4096, block, 0, true);
                EXPECT_EQ(d.text, want.text) << block;
                EXPECT_EQ(d.damage, want.damage) << block;
                EXPECT_EQ(d.at, want.at) << block;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Binary drawings against their ASCII twins, through the engine.

bool number(std::string_view v, double& d) {
    std::string s(v);
    char* end = nullptr;
    d = std::strtod(s.c_str(), &end);
    while (end && *end == ' ') ++end;
    return end != s.c_str() && end && *end == '\0';
}

// Digits after the decimal point in an ASCII value ("470.642": 3).
int decimals(std::string_view v) {
    const std::size_t dot = v.find('.');
    if (dot == std::string_view::npos) return 0;
    std::size_t n = 0;
    while (dot + 1 + n < v.size() && v[dot + 1 + n] >= '0' && v[dot + 1 + n] <= '9') ++n;
    return static_cast<int>(n);
}

// Codes of handles and of references to them, which two saves of a drawing number anew.
bool handlecode(int c) {
    return c == 5 || c == 105 || (c >= 320 && c <= 369) || (c >= 390 && c <= 399) || c == 480 ||
           c == 481 || c == 1005;
}

struct Twins {
    // The ASCII twin was saved on its own: its handles, save times and printed precision
    // may differ from the binary file's. When false, both come from one document.
    bool separate_saves = false;
    // Groups by code where the two saves hold different data (an entry count, a time in
    // the objects, proxy graphics); at most this many may differ.
    std::vector<std::pair<int, int>> differing = {};
};

// "" when the translation of the binary file `bin` matches that of the ASCII `asc` group
// by group: numbers (codes included) as numbers within 1e-12 relative (and, for separate
// saves, within the precision the ASCII file printed), everything else byte for byte;
// otherwise the first groups that differ.
std::string compare(std::string_view bin, std::string_view asc, Twins twins) {
    const std::vector<Line2> a = outgroups(bin), b = outgroups(asc);
    std::string report;
    int shown = 0;
    std::string_view variable;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()) && shown < 5; ++i) {
        const int code = dxf::lineint(a[i].code);
        if (code == 9) variable = a[i].value;
        if (code == 0) variable = {};
        const bool samecode = code == dxf::lineint(b[i].code);
        if (samecode && a[i].value == b[i].value) continue;
        bool same = false;
        double x, y;
        if (samecode && number(a[i].value, x) && number(b[i].value, y)) {
            double tol = 1e-12 * std::max({std::fabs(x), std::fabs(y), 1.0});
            if (twins.separate_saves) tol = std::max(tol, 0.5000001 * std::pow(10.0, -decimals(b[i].value)));
            same = std::fabs(x - y) <= tol;
        }
        if (twins.separate_saves && samecode && !same) {
            same = handlecode(code);
            for (std::string_view stamp : {"$TDUPDATE", "$TDUUPDATE", "$TDINDWG", "$TDUSRTIMER", "$HANDSEED"})
                same = same || variable == stamp;
            for (auto& [c, n] : twins.differing)
                if (!same && c == code && n > 0) --n, same = true;
        }
        if (same) continue;
        report += "group " + std::to_string(i) + ": binary " + std::string(a[i].code) + "/" +
                  std::string(a[i].value.substr(0, 60)) + ", ASCII " + std::string(b[i].code) + "/" +
                  std::string(b[i].value.substr(0, 60)) + "\n";
        ++shown;
    }
    if (a.size() != b.size())
        report += "groups: binary " + std::to_string(a.size()) + ", ASCII " + std::to_string(b.size()) + "\n";
    return report;
}

std::string decodefile(const std::string& bytes, dxf::BinaryDamage* damage = nullptr) {
    Decoded d = decode(bytes, 1 << 16, dxf::BinaryDxfSource::kBlock);
    if (damage) *damage = d.damage;
    return d.text;
}

// Translates binary and ASCII for every target and compares the results.
void expect_twins(const std::string& binpath, const std::string& ascpath, Twins twins) {
    const std::string bin = vtest::readfile(binpath), asc = vtest::readfile(ascpath);
    ASSERT_TRUE(dxf::is_binary_dxf(bin)) << binpath;
    ASSERT_FALSE(asc.empty()) << ascpath;
    for (int target = dxf::kFirstRelease; target <= dxf::kLastRelease; ++target) {
        SCOPED_TRACE(testing::Message() << binpath << " target " << target);
        const vtest::Translated tb = vtest::translate(bin, target, true, 1 << 16);
        const vtest::Translated ta = vtest::translate(asc, target, true, 1 << 16);
        EXPECT_EQ(tb.result.form, dxf::InputForm::binary);
        EXPECT_FALSE(tb.result.damaged);
        EXPECT_EQ(tb.rep.eofs, ta.rep.eofs);
        EXPECT_EQ(compare(tb.out, ta.out, twins), "");
        EXPECT_EQ(compare(tb.del, ta.del, twins), "");
    }
}

// The pairs among the real drawings (the same drawing saved as binary and as ASCII DXF).
TEST(BinaryDxf, SamplePairsTranslateAlike) {
    const std::string root = vtest::samples_dir();
    if (root.empty()) GTEST_SKIP() << "VORANDEL_SAMPLES is not set: no folder of real drawings";
    // What the two saves of a pair hold differently, found by reading both files: the
    // entry count of a table, a save time among the objects, proxy graphics and names made
    // from them.
    struct Pair {
        const char* bin;
        const char* asc;
        std::vector<std::pair<int, int>> differing;
    };
    const Pair pairs[] = {
        {"binary/acadsharp__sample_ac1009.bin.dxf", "acadsharp__sample_ac1009_ascii.dxf", {{70, 1}}},
        {"binary/acadsharp__sample_r12.bin.dxf", "binary/acadsharp__sample_r12.ascii.dxf", {{70, 1}}},
        {"binary/acadsharp__sample_base_ac1015.bin.dxf", "binary/acadsharp__sample_base_ac1015.ascii.dxf",
         {{70, 1}, {310, 15}, {3, 5}, {40, 1}, {42, 1}}},
        {"binary/trimesh__ae.r12.bin.dxf", "trimesh__ae.r12a.dxf", {}},
        {"binary/trimesh__ae.r13.bin.dxf", "binary/trimesh__ae.r13.ascii.dxf", {{42, 1}}},
        {"binary/trimesh__ae.r2007.bin.dxf", "binary/trimesh__ae.r2007.ascii.dxf", {}},
        {"binary/trimesh__ae.r2013.bin.dxf", "binary/trimesh__ae.r2013.ascii.dxf", {}},
        {"binary/trimesh__uc.r14.bin.dxf", "newer/trimesh__uc.r14a.dxf", {{42, 1}}},
    };
    for (const Pair& p : pairs) expect_twins(root + "/" + p.bin, root + "/" + p.asc, {true, p.differing});
    // The binary drawings without a twin decode whole.
    for (const char* lone : {"binary/ezdxf__bin_dxf_r12.bin.dxf", "binary/ixmilia-dxf__diamond.bin.dxf"}) {
        dxf::BinaryDamage damage;
        const std::string text = decodefile(vtest::readfile(root + "/" + lone), &damage);
        EXPECT_EQ(damage, dxf::BinaryDamage::none) << lone;
        EXPECT_EQ(vtest::translate(vtest::readfile(root + "/" + lone), 4).out, vtest::translate(text, 4).out) << lone;
        EXPECT_EQ(vtest::translate(text, 4).rep.eofs, 0) << lone;
    }
}

// Drawings of Release 12 and 2000 that ezdxf saves twice, as ASCII and as binary DXF.
TEST(BinaryDxf, EzdxfTwinsTranslateAlike) {
    vtest::ScratchDir dir;
    const std::string command = std::string("'") + VORANDEL_PYTHON3_PATH + "' '" + VORANDEL_EZDXF_TWINS +
                                "' twins >/dev/null 2>&1";
    const int rc = std::system(command.c_str());
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "python3-ezdxf is not installed";
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << command;
    for (std::string release : {"R12", "R2000"})
        expect_twins("twins/" + release + ".bin.dxf", "twins/" + release + ".asc.dxf", {});
}

// The command line: a binary PLAN.DXF translates as its ASCII form would, and a cut one
// ends with the end-of-input report and exit status 2.
TEST(BinaryDxf, CommandLineTranslatesBinaryInput) {
    Bin b(1);
    b.str(0, "SECTION").str(2, "HEADER").str(9, "$ACADVER").str(1, "AC1009").str(9, "$EXTMIN");
    b.real(10, -1.5).real(20, 0.25).real(30, 0.0).str(0, "ENDSEC").str(0, "SECTION").str(2, "ENTITIES");
    b.str(0, "LINE").str(8, "0").real(10, 1.0).real(20, 2.0).real(11, 3.0).real(21, 4.0);
    b.str(0, "POLYLINE").str(8, "0").integer(66, 1, 2).integer(70, 8, 2).str(0, "VERTEX").str(8, "0");
    b.real(10, 1.0).real(20, 1.0).real(30, 1.0).integer(70, 32, 2).str(0, "SEQEND").str(8, "0");
    b.str(0, "ENDSEC");
    const std::string body = b.bytes();
    const std::string whole = Bin(b).str(0, "EOF").bytes();
    vtest::ScratchDir dir;
    for (int target : {1, 3, 4}) {
        SCOPED_TRACE(target);
        vtest::writefile("PLAN.DXF", whole);
        vtest::RunResult r = vtest::run_vorandel({std::to_string(target), "plan"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(vtest::readfile("PLAN$.DXF"), vtest::translate(decode(whole).text, target).out);
        vtest::writefile("PLAN.DXF", body.substr(0, body.size() - 3));  // inside ENDSEC
        r = vtest::run_vorandel({std::to_string(target), "plan"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(std::string(dxf::kEofMessage)), std::string::npos) << r.out;
    }
}

}  // namespace
