// The windows, the boxes, the status line and the progress message of the console.
#include "queue/screens.h"

namespace vorandel::queue {

namespace {

std::string_view releasetext(dxf::ReleaseCode target) {
    switch (target) {
        case dxf::kRelease25: return " - AutoCAD 2.5";
        case dxf::kRelease26: return " - AutoCAD 2.6";
        case dxf::kRelease90: return " - AutoCAD 9.0";
        case dxf::kRelease10: return " - AutoCAD 10.0";
        case dxf::kRelease12: return " - AutoCAD 12";
        default: return "";
    }
}

}  // namespace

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

std::string statustext(int queuecount, std::string_view options) {
    const std::size_t width = static_cast<std::size_t>(kStatWin.right - kStatWin.left + 1);
    const std::string tail = std::to_string(queuecount) + " - " + std::string(options);
    for (std::string_view head : {"Queue: ", "Queue:", "Q:"})
        if (head.size() + tail.size() <= width) return std::string(head) + tail;
    return ("Q:" + tail).substr(0, width);
}

ConsoleScreens::ConsoleScreens(platform::Backend& backend, const dxf::TranslatorOptions& opts,
                               const QueueState& queue)
    : console_(backend), opts_(opts), queue_(queue) {}

void ConsoleScreens::setcolours() { colours_ = console_.colour() ? kColourSet : kMonochromeSet; }

void ConsoleScreens::savecursor() {
    savedcol_ = console_.cursor_col();
    savedrow_ = console_.cursor_row();
}

void ConsoleScreens::restorecursor() { console_.move_cursor(savedcol_, savedrow_); }

void ConsoleScreens::backtopanel() {
    console_.set_background(colours_.workbg);
    selwin();
    restorecursor();
}

void ConsoleScreens::selwin() { select(console_, kSelWin); }
void ConsoleScreens::queuewin() { select(console_, kQueueWin); }
void ConsoleScreens::statwin() { select(console_, kStatWin); }
void ConsoleScreens::transwin() { select(console_, kTransWin); }

void ConsoleScreens::biosscroll(int lines, int left, int top, int right, int bottom, int attr) {
    console_.bios_scroll(lines, left, top, right, bottom, attr);
}

// The status window is one row of 77 columns: the line feed at its bottom and the wrap
// after its 77th column each scroll the row away, so whatever stood there is blanked in
// screenbg before the text is written from its first column. The text colour is the
// caller's.
void ConsoleScreens::showstatus() {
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
void ConsoleScreens::statmsg(std::string_view message) {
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
void ConsoleScreens::box(int background, std::string_view message, std::string_view file) {
    console_.set_background(platform::kBlack);
    select(console_, kPopupShadow);
    console_.clear_window();
    console_.set_background(background);
    select(console_, kPopupBox);
    console_.clear_window();
    console_.write(kPopupTop);
    console_.write(kPopupBlank);
    console_.write(std::string(kPopupLeft) + fitmessage(message) + std::string(kPopupRight));
    if (file.empty()) {
        console_.write(kPopupBlank);
    } else {
        const std::size_t pad = file.size() < kMessageWidth ? (kMessageWidth - file.size()) / 2 : 0;
        console_.write(std::string(kPopupLeft) + fitmessage(std::string(pad, ' ') + std::string(file)) +
                       std::string(kPopupRight));
    }
    console_.write(kPopupBottom);
}

void ConsoleScreens::popup(std::string_view message) {
    const Rect& r = kPopupSave;
    if (!console_.save_rect(r.left, r.top, r.right, r.bottom, savearea_))
        interr("Popup failed to get gettext", "GETTEXT failed");
    savecursor();
    box(colours_.popbg, message);
}

void ConsoleScreens::popclose() {
    const Rect& r = kPopupSave;
    if (!console_.put_rect(r.left, r.top, r.right, r.bottom, savearea_))
        interr("Popup failed to restore puttext", "PUTTEXT failed");
    backtopanel();
}

void ConsoleScreens::poperr(std::string_view message, std::string_view file) {
    const Rect& r = kPopupSave;
    if (!console_.save_rect(r.left, r.top, r.right, r.bottom, errarea_))
        interr("Poperr failed to get getext", "GETTEXT failed");
    savecursor();
    box(colours_.workbg, message, file);
    console_.delay(1500);
    if (!console_.put_rect(r.left, r.top, r.right, r.bottom, errarea_))
        interr("Poperr failed to restore putext", "PUTTEXT failed");
    backtopanel();
}

}  // namespace vorandel::queue
