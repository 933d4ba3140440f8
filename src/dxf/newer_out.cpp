// The held entity and the Release 12 group writer of the newer-drawing stage.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dxf/newer.h"

namespace vorandel::dxf {

// At least doubles the buffer, so that many small appends do not each copy it, and takes used_ + n
// where doubling is not enough. With 4096 bytes held, 4000 used and 200 more needed, it becomes
// 8192.
void Entity::grow(std::size_t n) { raw_.resize(std::max({raw_.size() * 2, used_ + n, std::size_t{4096}})); }

// Rebuilds an entity from its bytes and group table. clear() must come first: the loop below fills
// only index places that still hold kNone.
void Entity::unpack(std::string_view raw, const Slot* groups, std::size_t n) {
    clear();
    if (raw_.size() < raw.size()) grow(raw.size());
    std::memcpy(raw_.data(), raw.data(), raw.size());
    used_ = raw.size();
    groups_.assign(groups, groups + n);
    // Positions are kept in 32 bits with kNone as the mark for "absent", so a position from kNone
    // on cannot be indexed.
    for (std::size_t i = 0; i < n && i < kNone; ++i) {
        const std::int16_t code = groups[i].code;
        // The first group of a code wins. In a record with 10, 20, 10, the index for 10 stays at
        // the first of them.
        if (code >= 0 && static_cast<std::size_t>(code) < kIndexed && first_[static_cast<std::size_t>(code)] == kNone) {
            first_[static_cast<std::size_t>(code)] = static_cast<std::uint32_t>(i);
            touched_.push_back(code);
        }
    }
}

// Takes the present size as the position, so it must run before the group itself is added. The
// code is not checked here: the caller passes one from 0 to kIndexed - 1.
void Entity::index(std::int16_t code) {
    if (groups_.size() >= kNone) return;
    first_[static_cast<std::size_t>(code)] = static_cast<std::uint32_t>(groups_.size());
    touched_.push_back(code);
}

// Returns groups_.size() when there is no such group. The index answers for the first occurrence,
// and only a search that starts past it scans. With code 10 at positions 2 and 5, find(10, 0)
// takes 2 from the index and find(10, 3) walks to 5.
std::size_t Entity::find(int code, std::size_t from) const {
    std::size_t i = from;
    if (code >= 0 && static_cast<std::size_t>(code) < kIndexed) {
        const std::uint32_t f = first_[static_cast<std::size_t>(code)];
        if (f == kNone) return groups_.size();
        if (f >= from) return f;
    }
    for (; i < groups_.size(); ++i)
        if (groups_[i].code == code) return i;
    return groups_.size();
}

// The fallback stands for an absent group only; a group with an empty value gives the empty value.
std::string_view Entity::get(int code, std::string_view fallback) const {
    const std::size_t i = find(code);
    return i < size() ? (*this)[i].value : fallback;
}

double Entity::real(int code, double fallback) const {
    const std::size_t i = find(code);
    return i < size() ? tonumber((*this)[i].value, fallback) : fallback;
}

long Entity::integer(int code, long fallback) const {
    const std::size_t i = find(code);
    return i < size() ? tointeger((*this)[i].value, fallback) : fallback;
}

namespace {

// The code lines "  0\r\n" to "1071\r\n", made once: right-aligned in three columns, four
// digits for extended data.
struct CodeLines {
    static constexpr int kCodes = 1072;
    // The longest line, "1071\r\n", takes seven bytes with its ending null. group() copies all
    // eight whatever the length, so the width here and the count there must agree.
    char text[kCodes][8];
    std::uint8_t length[kCodes];
    CodeLines() {
        for (int c = 0; c < kCodes; ++c)
            length[c] = static_cast<std::uint8_t>(std::snprintf(text[c], sizeof text[c], "%3d\r\n", c));
    }
};
const CodeLines kCodeLines;

// Appends the decimal digits of v.
void appendlong(std::string& s, long v) {
    char buf[24];
    char* e = buf + sizeof buf;
    char* p = e;
    // Negated as unsigned, because the lowest long has no positive counterpart.
    unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    // Digits are made from the last to the first, backwards from the buffer's end; testing after
    // the step lets 0 give one digit.
    do *--p = static_cast<char>('0' + u % 10);
    while ((u /= 10) != 0);
    if (v < 0) *--p = '-';
    s.append(p, static_cast<std::size_t>(e - p));
}

}  // namespace

void R12Out::code(int code) {
    if (code >= 0 && code < CodeLines::kCodes) {
        text_.append(kCodeLines.text[code], kCodeLines.length[code]);
        return;
    }
    appendlong(text_, code);
    text_.append("\r\n", 2);
}

void R12Out::group(int c, std::string_view value) {
    // The limit keeps the piece inside buf: at most 6 bytes of code line, 48 of value and 2 of
    // line end make 56 of 64.
    if (c >= 0 && c < CodeLines::kCodes && value.size() <= 48) {
        // The commonest call of the stage: the group made in one piece, appended once.
        char buf[64];
        const std::size_t n = kCodeLines.length[c];
        // A fixed eight bytes are copied, and the value then overwrites what lies beyond the code
        // line's length.
        std::memcpy(buf, kCodeLines.text[c], 8);
        std::memcpy(buf + n, value.data(), value.size());
        buf[n + value.size()] = '\r';
        buf[n + value.size() + 1] = '\n';
        text_.append(buf, n + value.size() + 2);
        return;
    }
    code(c);
    text_.append(value);
    text_.append("\r\n", 2);
}

void R12Out::integer(int c, long value) {
    code(c);
    // The padding goes in after the digits are written, once their number is known: 70 with 5
    // gives five spaces and the 5, while a longer number than six stays whole.
    const std::size_t start = text_.size();
    appendlong(text_, value);
    const bool wide = (c >= 60 && c <= 79) || (c >= 170 && c <= 179);  // right-aligned in six
    const std::size_t n = text_.size() - start;
    if (wide && n < 6) text_.insert(start, 6 - n, ' ');
    text_.append("\r\n", 2);
}

void R12Out::real(int c, double value) {
    code(c);
    // An infinity or NaN would print as a word, which no reader takes for a number.
    if (!std::isfinite(value)) value = 0;
    char buf[64];
    int n = std::fabs(value) < 1e15 ? std::snprintf(buf, sizeof buf, "%.12f", value)
                                    : std::snprintf(buf, sizeof buf, "%.1f", value);
    // Trailing zeros go, one digit after the point stays: 1.500000000000 -> 1.5.
    while (n > 2 && buf[n - 1] == '0' && buf[n - 2] != '.') --n;
    std::string_view s(buf, static_cast<std::size_t>(n));
    // A tiny negative such as -1e-13 prints as -0.000000000000 and is trimmed to -0.0; the sign
    // goes.
    if (s == "-0.0") s = "0.0";
    text_.append(s);
    text_.append("\r\n", 2);
}

void R12Out::text(int c, std::string_view value) {
    code(c);
    cx_.codec.convert(value, text_);
    text_.append("\r\n", 2);
}

void R12Out::name(int c, NameKind kind, std::string_view value) { group(c, cx_.names.map(kind, value)); }

// Builds the groups in a string of their own, through a second writer on the same context, so that
// a caller drawing one entity as several can hand the same text to begin() each time.
std::string R12Out::common(const Entity& e) {
    std::string text;
    R12Out w(text, cx_);
    w.name(8, NameKind::layer, e.has(8) ? e.get(8) : std::string_view("0"));
    if (e.has(6)) w.name(6, NameKind::linetype, e.get(6));
    // A colour number wins over a true colour; 420 is matched to the palette only where 62 is
    // absent.
    if (e.has(62)) {
        w.group(62, trimmed(e.get(62)));
    } else if (e.has(420)) {
        w.integer(62, nearestcolour(e.integer(420, 0)));
    }
    if (e.integer(67, 0) != 0) w.integer(67, 1);
    return text;
}

void R12Out::begin(std::string_view type, const std::string& common) {
    group(0, type);
    text_.append(common);
}

void R12Out::begin(std::string_view type, const Entity& e) { begin(type, common(e)); }

void R12Out::deleted(const Entity& e) {
    cx_.writedeleted(e.raw());
}

// The standard colours 1 to 255 as 0xRRGGBB: nine named ones, 24 hues of five brightnesses
// each in full and half saturation, six greys.
namespace {

struct Palette {
    long rgb[256] = {};
    Palette() {
        const long named[10] = {0, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0};
        for (int i = 1; i <= 9; ++i) rgb[i] = named[i];
        const int levels[5] = {255, 204, 153, 127, 76};
        for (int i = 10; i <= 249; ++i) {
            const int hue = (i - 10) / 10;  // steps of 15 degrees
            const int level = levels[((i - 10) % 10) / 2];
            const bool pale = (i % 2) == 1;
            // Colour 30 has hue 2, so h is 0.5, sector 0 and f 0.5: at level 255 that gives red
            // 255, green 127.5 and blue 0, stored as 255, 127, 0. The last hue, 23, gives 5.75, so
            // default means sector 5.
            const double h = hue * 15.0 / 60.0;  // sector 0 to 6
            const int sector = static_cast<int>(h);
            const double f = h - sector;
            double r = 0, g = 0, b = 0;
            const double v = level, q = level * (1 - f), t = level * f;
            switch (sector) {
                case 0: r = v, g = t, b = 0; break;
                case 1: r = q, g = v, b = 0; break;
                case 2: r = 0, g = v, b = t; break;
                case 3: r = 0, g = q, b = v; break;
                case 4: r = t, g = 0, b = v; break;
                default: r = v, g = 0, b = q; break;
            }
            // Odd numbers move each channel halfway to the brightest. Colour 33 has level 204:
            // 204, 102, 0 becomes 204, 153, 102.
            if (pale) {
                r += (v - r) / 2;
                g += (v - g) / 2;
                b += (v - b) / 2;
            }
            rgb[i] = (static_cast<long>(r) << 16) | (static_cast<long>(g) << 8) | static_cast<long>(b);
        }
        const long greys[6] = {0x333333, 0x505050, 0x696969, 0x828282, 0xBEBEBE, 0xFFFFFF};
        for (int i = 0; i < 6; ++i) rgb[250 + i] = greys[i];
    }
};

}  // namespace

int nearestcolour(long rgb) {
    static const Palette palette;
    const long r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    // Black is colour 7, drawn black on paper (and white on a dark screen), as black is.
    if (r < 26 && g < 26 && b < 26) return 7;
    int best = 7;
    long bestd = -1;
    for (int i = 1; i <= 255; ++i) {
        const long pr = (palette.rgb[i] >> 16) & 255, pg = (palette.rgb[i] >> 8) & 255, pb = palette.rgb[i] & 255;
        const long d = (pr - r) * (pr - r) + (pg - g) * (pg - g) + (pb - b) * (pb - b);
        // Strictly less, so the lowest number wins a tie: pure red equals both 1 and 10 and gives
        // 1.
        if (bestd < 0 || d < bestd) {
            bestd = d;
            best = i;
        }
    }
    return best;
}

}  // namespace vorandel::dxf
