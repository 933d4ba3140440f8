#include "platform/keys.h"

#include <array>
#include <unordered_map>

#include "platform/console.h"
#include "platform/cp437.h"

namespace vorandel::platform {

namespace {


enum Base : int {
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, Center, BackTab,
};
enum Mod : int { kShift = 1, kAlt = 2, kCtrl = 4 };

struct Key {
    Base base;
    int mods;
};

// PC scan codes of each key alone, with Ctrl and with Alt.
struct Codes {
    std::uint8_t plain, ctrl, alt;
};
constexpr std::array<Codes, BackTab + 1> kCodes = {{
    {0x3B, 0x5E, 0x68}, {0x3C, 0x5F, 0x69}, {0x3D, 0x60, 0x6A}, {0x3E, 0x61, 0x6B},
    {0x3F, 0x62, 0x6C}, {0x40, 0x63, 0x6D}, {0x41, 0x64, 0x6E}, {0x42, 0x65, 0x6F},
    {0x43, 0x66, 0x70}, {0x44, 0x67, 0x71}, {0x85, 0x89, 0x8B}, {0x86, 0x8A, 0x8C},
    {0x48, 0x8D, 0x98},  // Up
    {0x50, 0x91, 0xA0},  // Down
    {0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x74, 0x9D},  // Right
    {0x47, 0x77, 0x97},  // Home
    {0x4F, 0x75, 0x9F},  // End
    {0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x93, 0xA3},  // Del
    {0x4C, 0x8F, 0x4C},  // keypad 5
    {0x0F, 0x94, 0xA5},  // Shift+Tab (Ctrl+Tab, Alt+Tab)
}};

int pc_key(Key k) {
    const Codes& c = kCodes[k.base];
    const bool function_key = k.base <= F12;
    int code = c.plain;
    if (k.mods & kCtrl)
        code = c.ctrl;
    else if ((k.mods & kAlt) || (function_key && (k.mods & kShift)))
        code = c.alt;
    return kExtendedKey + code;
}

// Alt with a letter or digit: the scan code of the key's position on the PC keyboard.
std::optional<int> alt_char(unsigned char ch) {
    static constexpr std::uint8_t kLetters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
    if (ch >= 'a' && ch <= 'z') return kExtendedKey + kLetters[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return kExtendedKey + kLetters[ch - 'A'];
    if (ch >= '1' && ch <= '9') return kExtendedKey + 0x78 + (ch - '1');
    if (ch == '0') return kExtendedKey + 0x81;
    return std::nullopt;
}

// One row of the sequence table. In `seq`, '_' stands for the xterm modifier
// parameter 2-16 (1 + Shift 1, Alt 2, Ctrl 4, Meta 8; Meta counts as Alt), as in
// ESC [1;5P for Ctrl+F1. A sequence ending in '~' also comes with the rxvt modifier
// endings '$' (Shift), '^' (Ctrl) and '@' (Ctrl+Shift).
struct Row {
    const char* seq;
    Base base;
    int mods = 0;
};

// What every family sends.
constexpr Row kCommon[] = {
    // F1-F4: xterm's SS3 form, with modifiers in CSI form and in the older SS3 form.
    {"\033OP", F1}, {"\033OQ", F2}, {"\033OR", F3}, {"\033OS", F4},
    {"\033[1;_P", F1}, {"\033[1;_Q", F2}, {"\033[1;_R", F3}, {"\033[1;_S", F4},
    {"\033O_P", F1}, {"\033O_Q", F2}, {"\033O_R", F3}, {"\033O_S", F4},
    // F1-F5 of the Linux console.
    {"\033[[A", F1}, {"\033[[B", F2}, {"\033[[C", F3}, {"\033[[D", F4}, {"\033[[E", F5},
    // The VT220 numbered keys: F1-F4 of rxvt, F5-F12 of everyone.
    {"\033[11~", F1}, {"\033[12~", F2}, {"\033[13~", F3}, {"\033[14~", F4},
    {"\033[15~", F5}, {"\033[17~", F6}, {"\033[18~", F7}, {"\033[19~", F8},
    {"\033[20~", F9}, {"\033[21~", F10},
    {"\033[11;_~", F1}, {"\033[12;_~", F2}, {"\033[13;_~", F3}, {"\033[14;_~", F4},
    {"\033[15;_~", F5}, {"\033[17;_~", F6}, {"\033[18;_~", F7}, {"\033[19;_~", F8},
    {"\033[20;_~", F9}, {"\033[21;_~", F10}, {"\033[23;_~", F11}, {"\033[24;_~", F12},
    // Editing keys: VT220 numbers (7 and 8 are rxvt's Home and End).
    {"\033[1~", Home}, {"\033[2~", Ins}, {"\033[3~", Del}, {"\033[4~", End},
    {"\033[5~", PgUp}, {"\033[6~", PgDn}, {"\033[7~", Home}, {"\033[8~", End},
    {"\033[2;_~", Ins}, {"\033[3;_~", Del}, {"\033[5;_~", PgUp}, {"\033[6;_~", PgDn},
    // Cursor keys in normal and application mode, keypad 5, Shift+Tab.
    {"\033[A", Up}, {"\033[B", Down}, {"\033[C", Right}, {"\033[D", Left},
    {"\033[H", Home}, {"\033[F", End}, {"\033[E", Center}, {"\033[G", Center},
    {"\033OA", Up}, {"\033OB", Down}, {"\033OC", Right}, {"\033OD", Left},
    {"\033OH", Home}, {"\033OF", End}, {"\033OE", Center},
    {"\033[1;_A", Up}, {"\033[1;_B", Down}, {"\033[1;_C", Right}, {"\033[1;_D", Left},
    {"\033[1;_H", Home}, {"\033[1;_F", End}, {"\033[1;_E", Center},
    {"\033[Z", BackTab},
    // rxvt's modified cursor keys.
    {"\033[a", Up, kShift}, {"\033[b", Down, kShift}, {"\033[c", Right, kShift},
    {"\033[d", Left, kShift},
    {"\033Oa", Up, kCtrl}, {"\033Ob", Down, kCtrl}, {"\033Oc", Right, kCtrl},
    {"\033Od", Left, kCtrl},
};

// xterm's F11 and F12, and Shift+F1-F8 as the Linux console sends them (xterm's
// F13-F20 on keyboards that have them; GNU screen passes the console's on).
constexpr Row kXtermLinux[] = {
    {"\033[23~", F11}, {"\033[24~", F12},
    {"\033[25~", F1, kShift}, {"\033[26~", F2, kShift}, {"\033[28~", F3, kShift},
    {"\033[29~", F4, kShift}, {"\033[31~", F5, kShift}, {"\033[32~", F6, kShift},
    {"\033[33~", F7, kShift}, {"\033[34~", F8, kShift},
};

// rxvt: Shift+F1-F10 (the first two are its F11 and F12).
constexpr Row kRxvt[] = {
    {"\033[23~", F1, kShift}, {"\033[24~", F2, kShift}, {"\033[25~", F3, kShift},
    {"\033[26~", F4, kShift}, {"\033[28~", F5, kShift}, {"\033[29~", F6, kShift},
    {"\033[31~", F7, kShift}, {"\033[32~", F8, kShift}, {"\033[33~", F9, kShift},
    {"\033[34~", F10, kShift},
};
// rxvt's Shift+F11 and Shift+F12, which the generated '$' endings would misread.
constexpr Row kRxvtAfter[] = {{"\033[23$", F11, kShift}, {"\033[24$", F12, kShift}};

using Table = std::unordered_map<std::string, Key>;

void add(Table& t, const Row& row) {
    const std::string seq = row.seq;
    const auto mark = seq.find('_');
    if (mark != std::string::npos) {
        for (int param = 2; param <= 16; ++param) {
            const int bits = param - 1;
            int mods = row.mods | (bits & 7);
            if (bits & 8) mods |= kAlt;
            t[seq.substr(0, mark) + std::to_string(param) + seq.substr(mark + 1)] =
                Key{row.base, mods};
        }
        return;
    }
    t[seq] = Key{row.base, row.mods};
    if (seq.back() == '~') {
        const std::string stem = seq.substr(0, seq.size() - 1);
        t[stem + '$'] = Key{row.base, row.mods | kShift};
        t[stem + '^'] = Key{row.base, row.mods | kCtrl};
        t[stem + '@'] = Key{row.base, row.mods | kCtrl | kShift};
    }
}

template <std::size_t N>
void add_all(Table& t, const Row (&rows)[N]) {
    for (const Row& row : rows) add(t, row);
}

const Table& table(TerminalFamily family) {
    static const std::array<Table, 3> tables = [] {
        std::array<Table, 3> t;
        for (auto& one : t) add_all(one, kCommon);
        add_all(t[static_cast<int>(TerminalFamily::xterm)], kXtermLinux);
        add_all(t[static_cast<int>(TerminalFamily::linux_console)], kXtermLinux);
        add_all(t[static_cast<int>(TerminalFamily::rxvt)], kRxvt);
        add_all(t[static_cast<int>(TerminalFamily::rxvt)], kRxvtAfter);
        return t;
    }();
    return tables[static_cast<int>(family)];
}

// A sequence that has not ended after this many bytes is garbage; it is swallowed.
constexpr std::size_t kLongestSequence = 32;

// The length of the CSI or SS3 sequence at the start of b (b[0] is ESC, b[1] is '['
// or 'O'); 0 while it has not ended.
std::size_t frame(std::string_view b) {
    if (b[1] == 'O') {
        if (b.size() < 3) return 0;
        if (b[2] >= '0' && b[2] <= '9') return b.size() >= 4 ? 4 : 0;  // ESC O 2 P
        return 3;
    }
    if (b.size() >= 3 && b[2] == '[') return b.size() >= 4 ? 4 : 0;  // ESC [ [ A
    for (std::size_t i = 2; i < b.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        if (i >= kLongestSequence) return i;
        if (c == '$') return i + 1;  // rxvt ends a Shift sequence with '$'
        if (c >= 0x20 && c <= 0x3F) continue;  // parameter and intermediate bytes
        if (c >= 0x40 && c <= 0x7E) return i + 1;
        return i;  // a control byte cuts the sequence off; swallow what came
    }
    return 0;
}

struct SequenceResult {
    Decoded::Status status;
    Key key{F1, 0};
    std::size_t length = 0;
};

// A sequence at the start of b, which begins with ESC '[' or ESC 'O'.
SequenceResult decode_sequence(std::string_view b, TerminalFamily family, bool timed_out) {
    const std::size_t n = frame(b);
    if (n == 0) {
        if (timed_out) return {Decoded::Status::swallowed, {}, b.size()};
        return {Decoded::Status::need_more};
    }
    const Table& t = table(family);
    auto it = t.find(std::string(b.substr(0, n)));
    if (it == t.end()) return {Decoded::Status::swallowed, {}, n};
    return {Decoded::Status::key, it->second, n};
}

Decoded ordinary(std::string_view b, bool timed_out) {
    const unsigned char c = static_cast<unsigned char>(b[0]);
    if (c == 0x7F) return {Decoded::Status::key, 8, 1};
    if (c == 0) return {Decoded::Status::key, kExtendedKey + scan::kCtrlAt, 1};
    if (c < 0x80) return {Decoded::Status::key, c, 1};
    std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0) return {Decoded::Status::swallowed, 0, 1};
    for (std::size_t i = 1; i < len && i < b.size(); ++i)
        if ((static_cast<unsigned char>(b[i]) & 0xC0) != 0x80) return {Decoded::Status::swallowed, 0, 1};
    if (b.size() < len) {
        if (timed_out) return {Decoded::Status::swallowed, 0, b.size()};
        return {Decoded::Status::need_more};
    }
    std::size_t pos = 0;
    auto cp = next_utf8(b, pos);
    if (!cp) return {Decoded::Status::swallowed, 0, 1};
    auto byte = unicode_to_cp437(*cp);
    // A glyph of the control range would read as a control key; such a character
    // cannot be typed on a PC, so it is dropped.
    if (!byte || *byte < 0x80) return {Decoded::Status::swallowed, 0, len};
    return {Decoded::Status::key, *byte, len};
}

}  // namespace

TerminalFamily family_from_term(std::string_view term) {
    if (term.starts_with("linux")) return TerminalFamily::linux_console;
    if (term.starts_with("rxvt") || term.starts_with("urxvt") || term.starts_with("Eterm"))
        return TerminalFamily::rxvt;
    return TerminalFamily::xterm;
}

Decoded decode_key(std::string_view b, TerminalFamily family, bool timed_out) {
    if (b[0] != kEsc) return ordinary(b, timed_out);
    if (b.size() == 1) {
        if (timed_out) return {Decoded::Status::key, kEsc, 1};
        return {Decoded::Status::need_more};
    }
    const char c1 = b[1];
    if (c1 == '[' || c1 == 'O') {
        auto r = decode_sequence(b, family, timed_out);
        if (r.status != Decoded::Status::key) return {r.status, 0, r.length};
        return {Decoded::Status::key, pc_key(r.key), r.length};
    }
    if (c1 == kEsc) {
        // ESC ESC [ ... : a sequence with Alt (rxvt's Alt, Meta sent as ESC).
        if (b.size() == 2) {
            if (timed_out) return {Decoded::Status::key, kEsc, 1};
            return {Decoded::Status::need_more};
        }
        if (b[2] != '[' && b[2] != 'O') return {Decoded::Status::key, kEsc, 1};
        auto r = decode_sequence(b.substr(1), family, timed_out);
        if (r.status == Decoded::Status::need_more) return {Decoded::Status::need_more};
        if (r.status == Decoded::Status::swallowed) return {Decoded::Status::swallowed, 0, r.length + 1};
        r.key.mods |= kAlt;
        return {Decoded::Status::key, pc_key(r.key), r.length + 1};
    }
    if (auto alt = alt_char(static_cast<unsigned char>(c1))) return {Decoded::Status::key, *alt, 2};
    return {Decoded::Status::swallowed, 0, 2};
}

std::optional<int> KeyDecoder::next(bool timed_out) {
    while (!buf_.empty()) {
        const Decoded d = decode_key(buf_, family_, timed_out);
        if (d.status == Decoded::Status::need_more) return std::nullopt;
        buf_.erase(0, d.length);
        if (d.status == Decoded::Status::key) return d.key;
    }
    return std::nullopt;
}

}  // namespace vorandel::platform
