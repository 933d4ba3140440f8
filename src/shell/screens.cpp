// The screens of the interactive mode that are its own: the main screen and the help
// screens.
#include <string>

#include "shell/interactive.h"
#include "shell/screens.h"

namespace vorandel::shell {

using namespace screens;
using queue::Rect;
using queue::select;

// Draws from the top down without positioning the cursor, so the rows must be written in order;
// only the colours change between the groups.
void Interactive::mainscreen() {
    console_.set_background(colours_.screenbg);
    console_.set_foreground(colours_.textfg);
    console_.select_window(1, 1, console_.screen().columns(), console_.screen().rows());
    console_.clear_window();
    console_.set_foreground(colours_.titlefg);
    for (int row = 0; row < 3; ++row) console_.write(kMainRows[row]);
    console_.set_foreground(colours_.textfg);
    for (int row = 3; row < 21; ++row) console_.write(kMainRows[row]);
    // The status box is yellow in both colour sets.
    console_.set_foreground(platform::kYellow);
    // Indexes 21 to 23 are screen rows 22 to 24; the banner then lands on row 25.
    for (int row = 21; row < 24; ++row) console_.write(kMainRows[row]);
    console_.write(kBanner);
    console_.set_background(colours_.workbg);
    console_.set_foreground(colours_.textfg);
    showstatus();
    selwin();
    // Clears the current window only, so selwin must come first.
    console_.clear_window();
}

// Shows one boxed text until a key is pressed. A failed save or restore ends the session through
// interr, which throws and does not return here.
void Interactive::bigscreen(const std::string_view (&lines)[16], std::string_view getfail,
                            std::string_view putfail) {
    const Rect& r = kBigSave;
    // Saved before any drawing: columns 10-71 and rows 5-21 cover box and shadow together.
    if (!console_.save_rect(r.left, r.top, r.right, r.bottom, savearea_)) interr(getfail, "GETTEXT failed");
    savecursor();
    console_.set_background(platform::kBlack);
    select(console_, kBigShadow);
    console_.clear_window();
    console_.set_background(colours_.popbg);
    // Drawn over the shadow, the box leaves only column 71 and row 21 of it visible.
    select(console_, kBigBox);
    console_.clear_window();
    for (std::string_view line : lines) console_.write(line);
    waitkey();
    if (!console_.put_rect(r.left, r.top, r.right, r.bottom, savearea_)) interr(putfail, "PUTTEXT failed");
    backtopanel();
}

void Interactive::helpscreen() {
    bigscreen(kHelpLines, "Help screen failed to get getext", "Help screen failed to restore puttext");
}

void Interactive::nextscreen() {
    bigscreen(kNextLines, "next screen failed to get getext", "Next screen failed to restore puttext");
}

}  // namespace vorandel::shell
