// The pure parts of the terminal backend: how attributes become curses colours, the
// adapter detection, the escape delay, the too-small message, and terminal_available.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include "platform/terminal.h"

using namespace vorandel::platform;

TEST(TerminalColours, PcColoursMapToCursesColours) {
    // curses: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
    const int want[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(curses_colour(pc), want[pc]) << pc;
}

TEST(TerminalColours, CellLookAtEachDepth) {
    struct Case {
        const char* what;
        std::uint8_t attr;
        ColourDepth depth;
        int fg, bg;
        bool bold, reverse;
    };
    const Case cases[] = {
        {"yellow on blue, 16", 0x1E, ColourDepth::sixteen, 11, 4, false, false},
        {"light grey on red, 16", 0x47, ColourDepth::sixteen, 7, 1, false, false},
        {"white on green, 16", 0x2F, ColourDepth::sixteen, 15, 2, false, false},
        {"red on blue, 16", 0x14, ColourDepth::sixteen, 1, 4, false, false},
        {"blink bit ignored, 16", 0x9E, ColourDepth::sixteen, 11, 4, false, false},
        {"yellow on blue, 8", 0x1E, ColourDepth::eight, 3, 4, true, false},
        {"light grey on black, 8", 0x07, ColourDepth::eight, 7, 0, false, false},
        {"dark grey on black, 8", 0x08, ColourDepth::eight, 0, 0, true, false},
        {"white on black, none", 0x0F, ColourDepth::none, -1, -1, true, false},
        {"light grey on black, none", 0x07, ColourDepth::none, -1, -1, false, false},
        {"black on light grey, none", 0x70, ColourDepth::none, -1, -1, false, true},
    };
    for (const Case& c : cases) {
        const CellLook look = cell_look(c.attr, c.depth);
        EXPECT_EQ(look.fg, c.fg) << c.what;
        EXPECT_EQ(look.bg, c.bg) << c.what;
        EXPECT_EQ(look.bold, c.bold) << c.what;
        EXPECT_EQ(look.reverse, c.reverse) << c.what;
    }
}

// Each combination of colours needs a pair of its own, within what the terminal has.
TEST(TerminalColours, EveryColourCombinationHasItsOwnPair) {
    std::set<int> pairs16;
    std::set<int> pairs8;
    for (int attr = 0; attr < 0x80; ++attr) {
        const CellLook l16 = cell_look(static_cast<std::uint8_t>(attr), ColourDepth::sixteen);
        EXPECT_GE(l16.pair, 1);
        EXPECT_LE(l16.pair, 128);
        pairs16.insert(l16.pair);
        const CellLook l8 = cell_look(static_cast<std::uint8_t>(attr), ColourDepth::eight);
        EXPECT_GE(l8.pair, 0);
        EXPECT_LE(l8.pair, 63);
        pairs8.insert(l8.pair * 2 + (l8.bold ? 1 : 0));
    }
    EXPECT_EQ(pairs16.size(), 128u);
    EXPECT_EQ(pairs8.size(), 128u);
    EXPECT_EQ(cell_look(0x07, ColourDepth::eight).pair, 0);  // the default pair
}

TEST(TerminalColours, AdapterDetection) {
    struct Case {
        int colors, pairs;
        bool no_color;
        ColourDepth depth;
    };
    const Case cases[] = {
        {256, 65536, false, ColourDepth::sixteen},  // xterm-256color, tmux-256color
        {16, 256, false, ColourDepth::sixteen},
        {8, 64, false, ColourDepth::eight},          // linux, xterm, screen
        {16, 64, false, ColourDepth::eight},          // too few pairs for 16 colours
        // Pairs 1-128 at depth sixteen (0 is curses' own): 129 pairs are the least.
        {16, 129, false, ColourDepth::sixteen},
        {16, 128, false, ColourDepth::eight},
        {8, 63, false, ColourDepth::none},            // pairs 1-63 and the default pair 0
        {7, 64, false, ColourDepth::none},
        {256, 65536, true, ColourDepth::none},
        {2, 0, false, ColourDepth::none},
        {-1, -1, false, ColourDepth::none},           // vt100: no colour at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(colour_depth(c.colors, c.pairs, c.no_color), c.depth) << c.colors << "/" << c.pairs;
}

TEST(TerminalColours, NoColorCountsOnlyWhenNotEmpty) {
    const char* saved = std::getenv("NO_COLOR");
    const std::string keep = saved ? saved : "";
    ::setenv("NO_COLOR", "", 1);
    EXPECT_FALSE(no_color_requested());
    ::setenv("NO_COLOR", "1", 1);
    EXPECT_TRUE(no_color_requested());
    ::unsetenv("NO_COLOR");
    EXPECT_FALSE(no_color_requested());
    if (saved) ::setenv("NO_COLOR", keep.c_str(), 1);
}

TEST(TerminalSettings, EscapeDelay) {
    EXPECT_EQ(escape_delay_ms(nullptr), 50);
    EXPECT_EQ(escape_delay_ms(""), 50);
    EXPECT_EQ(escape_delay_ms("25"), 25);
    EXPECT_EQ(escape_delay_ms("1000"), 1000);
    EXPECT_EQ(escape_delay_ms("0"), 50);
    EXPECT_EQ(escape_delay_ms("fast"), 50);
    EXPECT_EQ(escape_delay_ms("20ms"), 50);
}

TEST(TerminalSettings, TooSmallMessageSaysWhatIsNeededAndWhatThereIs) {
    EXPECT_EQ(too_small_message(80, 24),
              "VORANDEL needs 80x25, this terminal is 80x24: enlarge the window, or press ESC to leave");
}

// The message of a narrow terminal breaks between words, never inside one that fits.
TEST(TerminalSettings, TooSmallMessageWrapsAtWords) {
    using Lines = std::vector<std::string>;
    const std::string message = too_small_message(40, 10);
    EXPECT_EQ(wrap_words(message, 40), (Lines{"VORANDEL needs 80x25, this terminal is", "40x10: enlarge the window, or press ESC",
                                              "to leave"}));
    EXPECT_EQ(wrap_words(message, 20), (Lines{"VORANDEL needs", "80x25, this terminal", "is 40x10: enlarge",
                                              "the window, or press", "ESC to leave"}));
    EXPECT_EQ(wrap_words(message, 200), Lines{message});
    // A word longer than the line is all that is broken; runs of blanks are one break.
    EXPECT_EQ(wrap_words("ab  VORANDEL   c", 4), (Lines{"ab", "VORA", "NDEL", "c"}));
    EXPECT_EQ(wrap_words("abc", 0), Lines{});
    EXPECT_EQ(wrap_words("", 10), Lines{});
}

TEST(TerminalAvailable, NotWithoutATerminalOnStandardInput) {
    EXPECT_EXIT(
        {
            const int fd = ::open("/dev/null", O_RDONLY);
            ::dup2(fd, STDIN_FILENO);
            std::string why;
            const bool ok = terminal_available(why);
            std::_Exit(!ok && why == "standard input is not a terminal" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
