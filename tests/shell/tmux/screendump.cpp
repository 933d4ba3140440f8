// Prints a screen of the interactive mode as drawn on the headless backend: one line per
// row, UTF-8. The end-to-end test compares the terminal with it, and the README's
// picture of the main screen is its output.
//
//   screendump [mono] [help|next]
//
// Without arguments: the main screen with the colour set. "mono" draws as on a
// monochrome adapter (the text is the same); "help" and "next" show the help screen
// (Alt+F1) or the future-updates screen (Alt+F4) over the main screen.
#include <cstdio>
#include <cstring>

#include "support/fixedclock.h"
#include "support/headless.h"
#include "platform/keys.h"
#include "shell/interactive.h"

using namespace vorandel;

int main(int argc, char** argv) {
    platform::HeadlessBackend backend;
    int screen = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "mono") == 0) {
            backend.set_colour(false);
        } else if (std::strcmp(argv[i], "help") == 0) {
            screen = platform::scan::kAltF1;
        } else if (std::strcmp(argv[i], "next") == 0) {
            screen = platform::scan::kAltF1 + 3;
        } else {
            std::fprintf(stderr, "usage: screendump [mono] [help|next]\n");
            return 2;
        }
    }
    platform::FixedClock clock(0);
    shell::Interactive session(backend, clock);
    if (screen) backend.push_scan(screen);  // the screen stands while it waits for its key
    try {
        session.run();
    } catch (const platform::ScriptExhausted&) {
    }
    std::fputs(session.console().dump_text().c_str(), stdout);
    return 0;
}
