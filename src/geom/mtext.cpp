/*
 * Turns formatted MTEXT into placed single-line texts in three steps that share no state: the raw
 * string is split into plain lines, the lines are broken at blanks to fit a width, and each result
 * gets its coordinates from the attachment point and rotation. No font is measured; widths are a
 * count of shown characters times one estimated character width, so wrapping and placing should be
 * given the same estimate. Escapes and %% codes travel through as raw bytes, which is why counting
 * and cutting must recognise them.
 */
#include "geom/mtext.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vorandel::geom {

namespace {

// Not being a blank, this byte escapes both the trimming in mtext_lines and the word search in
// wrap, so a trailing \~ still takes up width.
constexpr char kHardBlank = '\x01';  // a \~ until wrapping is done

}  // namespace

// A single pass that appends to the last line, so a break is just a new empty string at the back.
// Empty input gives one empty line, and consecutive breaks keep their empty lines. A lone
// backslash or caret at the very end has no partner and is copied as it stands.
std::vector<std::string> mtext_lines(std::string_view s) {
    std::vector<std::string> lines(1);
    auto skip_to_semicolon = [&](std::size_t& i) {
        std::size_t e = s.find(';', i);
        // A code without its ';' swallows the rest of the string.
        i = e == std::string_view::npos ? s.size() : e + 1;
    };
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            char k = s[i + 1];
            switch (k) {
            // Case matters here: \P breaks the line, while \p below opens paragraph settings that
            // run up to their ';'.
            case 'P': case 'N': case 'X':
                lines.emplace_back();
                i += 2;
                continue;
            case '~':
                lines.back() += kHardBlank;
                i += 2;
                continue;
            case '\\': case '{': case '}':
                lines.back() += k;
                i += 2;
                continue;
            case 'f': case 'F': case 'H': case 'h': case 'W': case 'w': case 'Q': case 'q':
            case 'T': case 't': case 'A': case 'a': case 'C': case 'c': case 'p':
                i += 2;
                skip_to_semicolon(i);
                continue;
            case 'L': case 'l': case 'O': case 'o': case 'K': case 'k':
                i += 2;
                continue;
            case 'S': {
                // The stack's separator becomes a slash, so both \S1#2; and \S1^2; give 1/2. A
                // backslash inside drops out and its next character is taken literally, so an
                // escaped # or ^ stays itself.
                std::size_t e = s.find(';', i + 2);
                std::string_view body = s.substr(i + 2, e == std::string_view::npos ? std::string_view::npos : e - i - 2);
                for (std::size_t j = 0; j < body.size(); ++j) {
                    char b = body[j];
                    if (b == '\\' && j + 1 < body.size()) { lines.back() += body[++j]; continue; }
                    lines.back() += (b == '^' || b == '#') ? '/' : b;
                }
                i = e == std::string_view::npos ? s.size() : e + 1;
                continue;
            }
            default:
                lines.back() += c;  // \U+, \M+ and unknown codes stay as written
                lines.back() += k;
                i += 2;
                continue;
            }
        }
        // Dropping the carriage return makes a CR LF pair count as one break; ^M before ^J is
        // treated the same way below.
        if (c == '{' || c == '}' || c == '\r') { ++i; continue; }
        if (c == '\n') { lines.emplace_back(); ++i; continue; }
        if (c == '\t') { lines.back() += ' '; ++i; continue; }
        if (c == '^' && i + 1 < s.size()) {
            char k = s[i + 1];
            if (k == 'J') { lines.emplace_back(); i += 2; continue; }
            if (k == 'I') { lines.back() += ' '; i += 2; continue; }
            if (k == 'M') { i += 2; continue; }
            // Both bytes are consumed together, so the second is not read as a code of its own:
            // the brace in ^{ is kept.
            lines.back() += c;
            lines.back() += k;
            i += 2;
            continue;
        }
        lines.back() += c;
        ++i;
    }
    for (auto& l : lines) {
        // Trailing blanks show nothing and would only push a right-justified line left.
        while (!l.empty() && l.back() == ' ') l.pop_back();
    }
    return lines;
}

// Each turn of the loop steps over one whole unit and counts it once: %%c, %%065 and a seven-byte
// \U+ escape are each one character.
std::size_t shown_chars(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\' && i + 2 < s.size() && (s[i + 1] == 'U' || s[i + 1] == 'u') && s[i + 2] == '+') {
            // The minimum keeps the index within the string when an escape is cut short.
            i += std::min<std::size_t>(7, s.size() - i);
        } else if (c == '\\' && i + 2 < s.size() && (s[i + 1] == 'M' || s[i + 1] == 'm') && s[i + 2] == '+') {
            i += std::min<std::size_t>(8, s.size() - i);
        } else if (c == '%' && i + 2 < s.size() && s[i + 1] == '%') {
            std::size_t j = i + 2;
            if (std::isdigit(static_cast<unsigned char>(s[j]))) {
                while (j < s.size() && j < i + 5 && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            } else {
                ++j;
            }
            i = j;
        } else if (c >= 0xC0) {
            ++i;
            while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        } else {
            ++i;
        }
        ++n;
    }
    return n;
}

double char_width(double height, double width_factor) {
    double w = (std::isfinite(width_factor) && width_factor > 0) ? width_factor : 1;
    return 0.7 * height * w;
}

std::vector<std::string> wrap(const std::vector<std::string>& lines, double width, double charw) {
    std::vector<std::string> out;
    bool wrapping = std::isfinite(width) && width > 0 && std::isfinite(charw) && charw > 0;
    // Whole characters per line: width 10 at 1.4 per character gives 7. At least one always fits,
    // and the cap at 1e9 keeps the conversion to an integer in range.
    std::size_t room = wrapping ? static_cast<std::size_t>(std::max(1.0, std::floor(std::min(width / charw, 1e9)))) : 0;
    for (const std::string& line : lines) {
        if (!wrapping || shown_chars(line) <= room) {
            out.push_back(line);
        } else {
            std::string cur;
            std::size_t curn = 0;
            std::size_t i = 0;
            while (i < line.size()) {
                std::size_t j = line.find(' ', i);
                if (j == std::string::npos) j = line.size();
                std::string_view word(line.data() + i, j - i);
                std::size_t wn = shown_chars(word);
                // The extra 1 is the blank that would join the word. With nothing on the line yet
                // the test is skipped, so an overlong word is placed without an empty line before
                // it.
                if (curn > 0 && curn + 1 + wn > room) {
                    out.push_back(cur);
                    cur.clear();
                    curn = 0;
                }
                if (curn > 0) { cur += ' '; ++curn; }
                cur += word;
                curn += wn;
                i = j + 1;
            }
            out.push_back(cur);
        }
    }
    for (auto& l : out) std::replace(l.begin(), l.end(), kHardBlank, ' ');
    return out;
}

namespace {

// Cuts `s` into pieces of at most `maxbytes`, at a blank in the last quarter of the room
// when there is one, never inside a %% code or a caret pair.
std::vector<std::string> cut(const std::string& s, std::size_t maxbytes) {
    // Concatenating the pieces gives back `s` exactly, which lets place() advance by each piece's
    // width.
    std::vector<std::string> out;
    std::size_t i = 0;
    maxbytes = std::max<std::size_t>(maxbytes, 8);
    while (s.size() - i > maxbytes) {
        std::size_t end = i + maxbytes;
        // Do not end inside "%%x" / "%%nnn" or "^x".
        for (std::size_t k = end >= i + 5 ? end - 5 : i; k < end; ++k) {
            if (s[k] == '%' && k + 1 < s.size() && s[k + 1] == '%') {
                std::size_t e = k + 2;
                if (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e])))
                    while (e < s.size() && e < k + 5 && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
                else
                    ++e;
                // With 8 bytes of room, abcdef%%c would end between the second % and the c, so the
                // piece ends at 6 and the code moves whole to the next one.
                if (e > end) { end = k; break; }
                k = e - 1;
            } else if (s[k] == '^' && k + 1 == end) {
                end = k;
                break;
            }
        }
        std::size_t blank = s.rfind(' ', end - 1);
        // The blank stays at the end of its piece so that its width still counts. With 255 bytes,
        // a first piece breaks only at a blank from index 192 on; an earlier one would leave it
        // too short.
        if (blank != std::string::npos && blank > i && blank >= end - maxbytes / 4) end = blank + 1;
        if (end <= i) end = i + maxbytes;
        out.push_back(s.substr(i, end - i));
        i = end;
    }
    out.push_back(s.substr(i));
    return out;
}

}  // namespace

std::vector<TextPiece> place(const TextBox& box, const std::vector<std::string>& lines, std::size_t maxbytes) {
    std::vector<TextPiece> out;
    // Attachment 6 splits into column 2 (right) and row 1 (middle); values outside 1 to 9 are
    // taken as top left.
    int att = (box.attachment >= 1 && box.attachment <= 9) ? box.attachment : 1;
    int h = (att - 1) % 3;  // 0 left, 1 centre, 2 right
    int row = (att - 1) / 3; // 0 top, 1 middle, 2 bottom
    double height = box.height;
    double factor = (std::isfinite(box.spacing) && box.spacing > 0) ? box.spacing : 1;
    double step = factor * 5.0 / 3.0 * height;
    double n = static_cast<double>(lines.size());
    double rad = box.angle * 3.14159265358979323846 / 180;
    Vec2 ux{std::cos(rad), std::sin(rad)}, uy{-ux.y, ux.x};
    // Maps offsets along and across the text direction to drawing coordinates, so the layout below
    // is computed as if unrotated.
    auto at = [&](double x, double y) { return box.insert + ux * x + uy * y; };
    int valign = row == 0 ? 3 : (row == 1 ? 2 : 0);
    double drop = row == 0 ? height : (row == 1 ? height / 2 : 0);  // anchor above the baseline
    for (std::size_t i = 0; i < lines.size(); ++i) {
        double di = static_cast<double>(i);
        // The top row hangs lines down from the insertion point, the bottom row puts the last line
        // on it, and the middle row centres the block: three lines with a step of 5 land at 5, 0
        // and -5.
        double y = row == 0 ? -di * step : (row == 1 ? ((n - 1) / 2 - di) * step : (n - 1 - di) * step);
        double w = static_cast<double>(shown_chars(lines[i])) * box.charw;
        double left = -w * (h / 2.0);
        if (lines[i].size() <= maxbytes) {
            out.push_back({lines[i], at(0, y), at(left, y - drop), h, valign});
            continue;
        }
        double x = left;
        for (const std::string& piece : cut(lines[i], maxbytes)) {
            // Pieces are left-justified whatever the attachment, since each must start where the
            // previous one is estimated to end; the line's own justification survives in `left`.
            out.push_back({piece, at(x, y), at(x, y - drop), 0, valign});
            x += static_cast<double>(shown_chars(piece)) * box.charw;
        }
    }
    return out;
}

}  // namespace vorandel::geom
