// The screens of the interactive mode: colours, the main screen, the windows, the status
// line, the message and error boxes, the help screens and the progress message.
#include <string>

#include "shell/interactive.h"
#include "shell/screens.h"

namespace vorandel::shell {

using namespace screens;

namespace {

void select(platform::Console& c, const Rect& r) { c.select_window(r.left, r.top, r.right, r.bottom); }

// The message fitted to the box: exactly kMessageWidth characters (UTF-8 sequences
// count as one), padded with blanks or cut.
std::string fitmessage(std::string_view message) {
    std::string out;
    int width = 0;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(message[i]) & 0xC0) != 0x80;
        if (starts && width == kMessageWidth) break;
        if (starts) ++width;
        out += message[i];
    }
    out.append(static_cast<std::size_t>(kMessageWidth - width), ' ');
    return out;
}

std::string_view releasetext(dxf::ReleaseCode target) {
    switch (target) {
        case 1: return " - AutoCAD 2.5";
        case 2: return " - AutoCAD 2.6";
        case 3: return " - AutoCAD 9.0";
        case 4: return " - AutoCAD 10.0";
        case 5: return " - AutoCAD 12";
        default: return "";
    }
}

}  // namespace

std::string statustext(int queuecount, std::string_view options) {
    const std::size_t width = static_cast<std::size_t>(kStatWin.right - kStatWin.left + 1);
    const std::string tail = std::to_string(queuecount) + " - " + std::string(options);
    for (std::string_view head : {"Queue: ", "Queue:", "Q:"})
        if (head.size() + tail.size() <= width) return std::string(head) + tail;
    return ("Q:" + tail).substr(0, width);
}

void Interactive::savecursor() {
    savedcol_ = console_.cursor_col();
    savedrow_ = console_.cursor_row();
}

void Interactive::restorecursor() { console_.move_cursor(savedcol_, savedrow_); }

void Interactive::backtopanel() {
    console_.set_background(colours_.workbg);
    selwin();
    restorecursor();
}

void Interactive::setcolours() { colours_ = console_.colour() ? queue::kColourSet : queue::kMonochromeSet; }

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
    for (int row = 21; row < 24; ++row) console_.write(kMainRows[row]);
    console_.write(kBanner);
    console_.set_background(colours_.workbg);
    console_.set_foreground(colours_.textfg);
    showstatus();
    selwin();
    console_.clear_window();
}

void Interactive::selwin() { select(console_, kSelWin); }
void Interactive::queuewin() { select(console_, kQueueWin); }
void Interactive::statwin() { select(console_, kStatWin); }
void Interactive::transwin() { select(console_, kTransWin); }

void Interactive::biosscroll(int lines, int left, int top, int right, int bottom, int attr) {
    console_.bios_scroll(lines, left, top, right, bottom, attr);
}

// The status window is one row of 77 columns: the line feed at its bottom and the wrap
// after its 77th column each scroll the row away, so whatever stood there is blanked in
// screenbg before the text is written from its first column. The text colour is the
// caller's.
void Interactive::showstatus() {
    std::string status = opts_.logfile ? "Log file" : "No log file";
    status += opts_.turbo ? " - Turbo on" : " - Turbo off";
    status += opts_.delfile ? " - Delete on" : " - Delete off";
    status += opts_.batch ? " - Batch on" : " - Batch off";
    status += releasetext(opts_.target);
    const std::string text = statustext(queue_.queuecount, status);
    savecursor();
    console_.set_background(colours_.screenbg);
    statwin();
    const std::size_t width = static_cast<std::size_t>(kStatWin.right - kStatWin.left + 1);
    console_.write("\r\n" + std::string(78, ' ') + "\r\n" + text.substr(0, width - 1));
    // The last column is set as a cell: writing into it would wrap the cursor and so
    // scroll the one-row window blank.
    if (text.size() == width) {
        const platform::Cell last{static_cast<std::uint8_t>(text.back()), console_.attribute()};
        console_.put_rect(kStatWin.right, kStatWin.top, kStatWin.right, kStatWin.top, {last});
    }
    backtopanel();
}

// Called while the translation window (or the part of it the group echo scrolls in) is
// current; leaves that window current again.
void Interactive::statmsg(std::string_view message) {
    savecursor();
    const platform::Console::Window w = console_.window();
    console_.set_background(colours_.screenbg);
    statwin();
    console_.write(std::string(78, ' ') + "\r\n  ");
    console_.write(message);
    console_.set_background(colours_.popbg);
    console_.select_window(w.left, w.top, w.right, w.bottom);
    restorecursor();
}

// The shadow first, then the box over all of it but the shadow's right column and
// bottom row; the text colour is the caller's.
void Interactive::box(int background, std::string_view message) {
    console_.set_background(platform::kBlack);
    select(console_, kPopupShadow);
    console_.clear_window();
    console_.set_background(background);
    select(console_, kPopupBox);
    console_.clear_window();
    console_.write(kPopupTop);
    console_.write(kPopupBlank);
    console_.write(std::string(kPopupLeft) + fitmessage(message) + std::string(kPopupRight));
    console_.write(kPopupBlank);
    console_.write(kPopupBottom);
}

void Interactive::popup(std::string_view message) {
    const Rect& r = kPopupSave;
    if (!console_.save_rect(r.left, r.top, r.right, r.bottom, savearea_))
        interr("Popup failed to get gettext", "GETTEXT failed");
    savecursor();
    box(colours_.popbg, message);
}

void Interactive::popclose() {
    const Rect& r = kPopupSave;
    if (!console_.put_rect(r.left, r.top, r.right, r.bottom, savearea_))
        interr("Popup failed to restore puttext", "PUTTEXT failed");
    backtopanel();
}

void Interactive::poperr(std::string_view message) {
    const Rect& r = kPopupSave;
    if (!console_.save_rect(r.left, r.top, r.right, r.bottom, errarea_))
        interr("Poperr failed to get getext", "GETTEXT failed");
    savecursor();
    box(colours_.workbg, message);
    console_.delay(1500);
    if (!console_.put_rect(r.left, r.top, r.right, r.bottom, errarea_))
        interr("Poperr failed to restore putext", "PUTTEXT failed");
    backtopanel();
}

void Interactive::bigscreen(const std::string_view (&lines)[16], std::string_view getfail,
                            std::string_view putfail) {
    const Rect& r = kBigSave;
    if (!console_.save_rect(r.left, r.top, r.right, r.bottom, savearea_)) interr(getfail, "GETTEXT failed");
    savecursor();
    console_.set_background(platform::kBlack);
    select(console_, kBigShadow);
    console_.clear_window();
    console_.set_background(colours_.popbg);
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
