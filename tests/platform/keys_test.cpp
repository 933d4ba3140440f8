// The key decoder fed with the bytes real terminals send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

using namespace vorandel::platform;

namespace {

// One-letter names keep each table row on one line; the tests below use them as data and as loop
// values.
constexpr auto X = TerminalFamily::xterm;
constexpr auto L = TerminalFamily::linux_console;
constexpr auto R = TerminalFamily::rxvt;

// Keys that have no character are reported as 0x100 plus a scan code, so they can't collide with a
// byte value: ext(0x3B) is 0x13B, while 'y' stays 0x79. The leak test relies on this split.
constexpr int ext(int scan) { return 0x100 + scan; }

// Every key the decoder gives for the bytes, all sent at once and followed by the
// escape delay.
std::vector<int> keys_of(const std::string& bytes, TerminalFamily family) {
    // A fresh decoder for each call, so bytes left over from one table row can't change the result
    // of the next.
    KeyDecoder d(family);
    d.feed(bytes);
    // The first loop takes the keys that are complete as they stand; the second passes true, as if
    // the escape delay had run out, and settles the rest. For a lone "\033" the first loop yields
    // nothing and the second yields 27.
    std::vector<int> out;
    while (auto k = d.next(false)) out.push_back(*k);
    while (auto k = d.next(true)) out.push_back(*k);
    // Bytes still held after the delay would be joined to the next key typed. This has to be an
    // EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value.
    EXPECT_FALSE(d.holding()) << bytes;
    return out;
}

// One row: the bytes, fed to a decoder of that family, must give exactly this one key and nothing
// else.
struct Case {
    TerminalFamily family;
    const char* what;
    std::string bytes;
    int key;
};

// Used only in failure messages. Whatever is neither X nor L is called rxvt, so a further family
// needs its own branch here.
std::string family_name(TerminalFamily f) {
    return f == X ? "xterm" : f == L ? "linux" : "rxvt";
}

}  // namespace

// The modifier parameter is 1 plus a sum of Shift 1, Alt 2, Ctrl 4 and Meta 8: in "\033[1;7S" 7 -
// 1 = 6 is Ctrl+Alt. Shift, Alt and Meta share one code per key here (0x68 for F1), and Ctrl wins
// over Alt, so that row expects 0x61. The family matters because the same bytes differ in meaning:
// "\033[23~" is F11 for xterm but Shift+F1 for rxvt.
TEST(KeyDecoder, FunctionKeysOfEachTerminalFamily) {
    const std::vector<Case> cases = {
        // xterm and kin; tmux and screen send the same to the program inside them.
        {X, "F1", "\033OP", ext(0x3B)},
        {X, "F2", "\033OQ", ext(0x3C)},
        {X, "F3", "\033OR", ext(0x3D)},
        {X, "F4", "\033OS", ext(0x3E)},
        {X, "F5", "\033[15~", ext(0x3F)},
        {X, "F6", "\033[17~", ext(0x40)},
        {X, "F7", "\033[18~", ext(0x41)},
        {X, "F8", "\033[19~", ext(0x42)},
        {X, "F9", "\033[20~", ext(0x43)},
        {X, "F10", "\033[21~", ext(0x44)},
        {X, "F11", "\033[23~", ext(0x85)},
        {X, "F12", "\033[24~", ext(0x86)},
        {X, "Alt+F1", "\033[1;3P", ext(0x68)},
        {X, "Alt+F2", "\033[1;3Q", ext(0x69)},
        {X, "Alt+F3", "\033[1;3R", ext(0x6A)},
        {X, "Alt+F4", "\033[1;3S", ext(0x6B)},
        {X, "Shift+F1", "\033[1;2P", ext(0x68)},
        {X, "Shift+F2", "\033[1;2Q", ext(0x69)},
        {X, "Shift+F3", "\033[1;2R", ext(0x6A)},
        {X, "Shift+F4", "\033[1;2S", ext(0x6B)},
        {X, "Shift+Alt+F2", "\033[1;4Q", ext(0x69)},
        {X, "Meta+F3", "\033[1;9R", ext(0x6A)},
        {X, "Ctrl+F1", "\033[1;5P", ext(0x5E)},
        {X, "Ctrl+Alt+F4", "\033[1;7S", ext(0x61)},
        {X, "Alt+F5", "\033[15;3~", ext(0x6C)},
        {X, "Shift+F10", "\033[21;2~", ext(0x71)},
        {X, "Ctrl+F10", "\033[21;5~", ext(0x67)},
        {X, "old xterm Shift+F1", "\033O2P", ext(0x68)},
        {X, "old xterm Alt+F2", "\033O3Q", ext(0x69)},
        {X, "vt220 F1", "\033[11~", ext(0x3B)},
        {X, "vt220 Alt+F4", "\033[14;3~", ext(0x6B)},
        {X, "Meta sent as ESC: Alt+F1", "\033\033OP", ext(0x68)},
        {X, "Meta sent as ESC: Alt+F4", "\033\033OS", ext(0x6B)},
        {X, "F13 (Shift+F1 of a console passed on)", "\033[25~", ext(0x68)},
        // The Linux console.
        {L, "F1", "\033[[A", ext(0x3B)},
        {L, "F2", "\033[[B", ext(0x3C)},
        {L, "F3", "\033[[C", ext(0x3D)},
        {L, "F4", "\033[[D", ext(0x3E)},
        {L, "F5", "\033[[E", ext(0x3F)},
        {L, "F6", "\033[17~", ext(0x40)},
        {L, "F9", "\033[20~", ext(0x43)},
        {L, "F10", "\033[21~", ext(0x44)},
        {L, "F11", "\033[23~", ext(0x85)},
        {L, "Shift+F1", "\033[25~", ext(0x68)},
        {L, "Shift+F2", "\033[26~", ext(0x69)},
        {L, "Shift+F3", "\033[28~", ext(0x6A)},
        {L, "Shift+F4", "\033[29~", ext(0x6B)},
        {L, "Shift+F5", "\033[31~", ext(0x6C)},
        {L, "Shift+F8", "\033[34~", ext(0x6F)},
        {L, "Meta sent as ESC: Alt+F2", "\033\033[[B", ext(0x69)},
        // rxvt.
        {R, "F1", "\033[11~", ext(0x3B)},
        {R, "F2", "\033[12~", ext(0x3C)},
        {R, "F3", "\033[13~", ext(0x3D)},
        {R, "F4", "\033[14~", ext(0x3E)},
        {R, "F5", "\033[15~", ext(0x3F)},
        {R, "F10", "\033[21~", ext(0x44)},
        {R, "Shift+F1", "\033[23~", ext(0x68)},
        {R, "Shift+F2", "\033[24~", ext(0x69)},
        {R, "Shift+F3", "\033[25~", ext(0x6A)},
        {R, "Shift+F4", "\033[26~", ext(0x6B)},
        {R, "Shift+F10", "\033[34~", ext(0x71)},
        {R, "Alt+F1", "\033\033[11~", ext(0x68)},
        {R, "Alt+F2", "\033\033[12~", ext(0x69)},
        {R, "Alt+F3", "\033\033[13~", ext(0x6A)},
        {R, "Alt+F4", "\033\033[14~", ext(0x6B)},
        {R, "Ctrl+F1", "\033[11^", ext(0x5E)},
        {R, "Ctrl+F5", "\033[15^", ext(0x62)},
        {R, "Shift+F11", "\033[23$", ext(0x8B)},
        {R, "xterm form too: F1", "\033OP", ext(0x3B)},
    };
    // Comparing the whole vector also catches extra keys, such as a tail of the sequence decoded
    // as characters after the right key.
    for (const Case& c : cases)
        EXPECT_EQ(keys_of(c.bytes, c.family), std::vector<int>{c.key}) << family_name(c.family) << " " << c.what;
}

// Several spellings must meet in one code: Home comes as "\033[H", "\033OH", "\033[1~" or
// "\033[7~" and is 0x47 each time. Shift+Up gives plain Up's code, while Ctrl and Alt have codes
// of their own.
TEST(KeyDecoder, CursorAndEditingKeysGiveTheirPcScanCodes) {
    const std::vector<Case> cases = {
        {X, "Up", "\033[A", ext(0x48)},
        {X, "Down", "\033[B", ext(0x50)},
        {X, "Right", "\033[C", ext(0x4D)},
        {X, "Left", "\033[D", ext(0x4B)},
        {X, "Up, application mode", "\033OA", ext(0x48)},
        {X, "Left, application mode", "\033OD", ext(0x4B)},
        {X, "Home", "\033[H", ext(0x47)},
        {X, "End", "\033[F", ext(0x4F)},
        {X, "Home, application mode", "\033OH", ext(0x47)},
        {X, "Ins", "\033[2~", ext(0x52)},
        {X, "Del", "\033[3~", ext(0x53)},
        {X, "PgUp", "\033[5~", ext(0x49)},
        {X, "PgDn", "\033[6~", ext(0x51)},
        {X, "keypad 5", "\033[E", ext(0x4C)},
        {X, "Shift+Tab", "\033[Z", ext(0x0F)},
        {X, "Shift+Up is Up", "\033[1;2A", ext(0x48)},
        {X, "Ctrl+Left", "\033[1;5D", ext(0x73)},
        {X, "Ctrl+Right", "\033[1;5C", ext(0x74)},
        {X, "Alt+Up", "\033[1;3A", ext(0x98)},
        {X, "Ctrl+PgDn", "\033[6;5~", ext(0x76)},
        {X, "Alt+Del", "\033[3;3~", ext(0xA3)},
        {L, "Home", "\033[1~", ext(0x47)},
        {L, "End", "\033[4~", ext(0x4F)},
        {L, "keypad 5", "\033[G", ext(0x4C)},
        {L, "Up", "\033[A", ext(0x48)},
        {R, "Home", "\033[7~", ext(0x47)},
        {R, "End", "\033[8~", ext(0x4F)},
        {R, "Shift+Up", "\033[a", ext(0x48)},
        {R, "Ctrl+Up", "\033Oa", ext(0x8D)},
        {R, "Ctrl+Home", "\033[7^", ext(0x77)},
        {R, "Alt+Left", "\033\033[D", ext(0x9B)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys_of(c.bytes, c.family), std::vector<int>{c.key}) << family_name(c.family) << " " << c.what;
}

// Control characters keep their byte value, except that DEL becomes 8 like BS and NUL becomes an
// extended key. A UTF-8 character gives one cp437 code, so the two bytes of e acute are the single
// key 0x82. Alt with a letter or digit gives a scan code; the digits run 1 to 9 and then 0, hence
// 0x78 + 9 = 0x81 for Alt+0.
TEST(KeyDecoder, OrdinaryKeysAreTheirCharacters) {
    // An octal escape takes at most three digits, so "\0331" is ESC followed by '1'. The NUL row
    // needs the count constructor, because a string built from a plain literal would end at the
    // zero byte and be empty.
    const std::vector<Case> cases = {
        {X, "letter", "y", 'y'},
        {X, "capital", "N", 'N'},
        {X, "Enter", "\r", 13},
        {X, "Tab", "\t", 9},
        {X, "Ctrl+C", "\003", 3},
        {X, "Ctrl+Z", "\032", 26},
        {X, "Backspace as DEL", "\177", 8},
        {X, "Backspace as BS", "\010", 8},
        {X, "NUL (Ctrl+Space)", std::string(1, '\0'), ext(0x03)},
        {X, "ESC alone", "\033", 27},
        {X, "e acute in UTF-8", "\xC3\xA9", 0x82},
        {X, "u umlaut in UTF-8", "\xC3\xBC", 0x81},
        {X, "box character in UTF-8", "\xE2\x95\x90", 0xCD},
        {X, "Alt+x as ESC x", "\033x", ext(0x2D)},
        {X, "Alt+Q", "\033Q", ext(0x10)},
        {X, "Alt+1", "\0331", ext(0x78)},
        {X, "Alt+0", "\0330", ext(0x81)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys_of(c.bytes, c.family), std::vector<int>{c.key}) << c.what;
}

// Whatever the terminal sends that is no key of ours is swallowed whole: none of its
// bytes reaches the program as an ordinary key.
TEST(KeyDecoder, OtherSequencesNeverLeakTheirBytes) {
    const std::vector<std::string> sequences = {
        "\033[99~",        // unknown numbered key
        "\033[200~",       // bracketed paste start
        "\033[201~",
        "\033[?1;2c",      // device attributes report
        "\033[12;40R",     // cursor position report
        "\033[>0;276;0c",
        "\033Ox",          // unknown SS3
        "\033Oq",
        "\033[[Z",         // unknown Linux console key
        "\033[1;2Z",
        "\033[57399u",     // kitty keyboard protocol
        "\033[27;5;13~",   // xterm modifyOtherKeys
        "\033;",           // Alt with a punctuation key
        "\033\r",          // Alt+Enter
        "\033\177",        // Alt+Backspace
        "\xE2\x82\xAC",    // euro sign: not in cp437
        "\xE2\x98\xBA",    // U+263A, the glyph of 0x01: would read as Ctrl+A
        "\xFF",            // malformed UTF-8
        "\xC3",            // truncated UTF-8 (the 'z' that follows is no continuation)
        "\033\033[99~",
    };
    for (const std::string& seq : sequences) {
        // Each sequence runs through all three decoders, because a prefix that belongs to one
        // terminal, such as "\033[[", must be swallowed properly by the others too.
        for (TerminalFamily f : {X, L, R}) {
            // The 'z' marks where the sequence ends: a decoder that swallows too much loses it,
            // and one that stops early leaves characters in front of it.
            const auto keys = keys_of(seq + "z", f);
            // Calling back() on an empty vector is undefined, so this has to stop the test.
            ASSERT_FALSE(keys.empty()) << seq;
            EXPECT_EQ(keys.back(), 'z') << family_name(f) << " " << seq;
            // Keys before the 'z' may be extended ones, but not characters: a leaked '[' would
            // show up as 0x5B.
            for (std::size_t i = 0; i + 1 < keys.size(); ++i)
                EXPECT_GE(keys[i], 0x100) << family_name(f) << " " << seq << " leaked " << keys[i];
        }
    }
}

// A single decoder serves the whole test, so each step depends on the bytes left by the one
// before.
TEST(KeyDecoder, SequencesSplitAcrossReadsWaitForTheRest) {
    KeyDecoder d(X);
    d.feed("\033[1");
    // An empty result means no complete key yet; holding() tells this apart from having no input
    // at all.
    EXPECT_EQ(d.next(false), std::nullopt);
    EXPECT_TRUE(d.holding());
    d.feed(";3");
    EXPECT_EQ(d.next(false), std::nullopt);
    // One read may end a sequence and carry the next key: the pieces join to "\033[1;3P", Alt+F1,
    // and then 'x' follows.
    d.feed("Px");
    EXPECT_EQ(d.next(false), ext(0x68));
    EXPECT_EQ(d.next(false), 'x');
    EXPECT_EQ(d.next(false), std::nullopt);
    EXPECT_FALSE(d.holding());

    d.feed("\xC3");  // UTF-8 split
    EXPECT_EQ(d.next(false), std::nullopt);
    d.feed("\xA9");
    EXPECT_EQ(d.next(false), 0x82);

    d.feed("\033");  // ESC: only the escape delay tells it from the start of a sequence
    EXPECT_EQ(d.next(false), std::nullopt);
    // The rest arrives before any next(true), so the ESC becomes part of F2; a forced call in
    // between would already have settled it as 27.
    d.feed("OQ");
    EXPECT_EQ(d.next(false), ext(0x3C));
}

// A lone ESC is a key in its own right, but a sequence that was only begun is dropped without
// giving one. In "\033\033x" the second ESC pairs with the x, leaving the first as 27, unlike
// "\033\033OP", where both belong to Alt+F1.
TEST(KeyDecoder, EscapeDelaySettlesWhatHasBegun) {
    struct Settle {
        const char* what;
        std::string bytes;
        // May be empty, which is why these rows don't use Case with its single key.
        std::vector<int> keys;
    };
    const std::vector<Settle> cases = {
        {"ESC", "\033", {27}},
        {"ESC twice", "\033\033", {27, 27}},
        {"ESC then a key", "\033\033x", {27, ext(0x2D)}},
        {"begun CSI", "\033[", {}},
        {"begun CSI with parameters", "\033[1;", {}},
        {"begun SS3", "\033O", {}},
        {"begun Linux key", "\033[[", {}},
        {"keys before a begun sequence", "ab\033[1", {'a', 'b'}},
        {"several keys at once", "\033OP\033[15~q\033", {ext(0x3B), ext(0x3F), 'q', 27}},
    };
    for (const Settle& c : cases) EXPECT_EQ(keys_of(c.bytes, X), c.keys) << c.what;
}

// "screen.linux" must give the xterm family although it contains "linux", so a search anywhere in
// the name would be wrong. An empty name falls back to xterm.
TEST(KeyDecoder, FamilyFromTerm) {
    struct T {
        const char* term;
        TerminalFamily family;
    };
    // Each element names T because the loop can't deduce a type from nested bare braces.
    for (T t : {T{"xterm", X}, T{"xterm-256color", X}, T{"tmux-256color", X}, T{"screen", X},
                T{"screen.linux", X}, T{"linux", L}, T{"linux-16color", L}, T{"rxvt", R},
                T{"rxvt-unicode-256color", R}, T{"urxvt", R}, T{"Eterm", R}, T{"", X}})
        EXPECT_EQ(family_from_term(t.term), t.family) << t.term;
}
