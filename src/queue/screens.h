// The parts of the console screens that the selection and the queue run draw on: the
// windows and panels, the message and error boxes, the status line and the progress
// message. ConsoleScreens draws them over a console; the interactive mode builds the
// rest of its screens on it and supplies interr, the end after an internal failure.
//
// Every routine that moves into another window saves the cursor position first (column
// and row within the window current at the call) and, when done, selects the window it
// leaves behind and moves the cursor back there; a position that lies outside that
// window leaves the cursor at its top left corner.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dxf/translate.h"
#include "platform/console.h"
#include "queue/queue.h"

namespace vorandel::queue {

// Rectangles, 1-based screen coordinates, inclusive.
struct Rect {
    int left, top, right, bottom;
};
inline constexpr Rect kSelWin{3, 6, 22, 20};      // the selection panel
inline constexpr Rect kQueueWin{67, 20, 79, 20};  // the bottom row of the queue panel
inline constexpr Rect kStatWin{3, 23, 79, 23};    // the status line
inline constexpr Rect kTransWin{19, 9, 59, 20};   // the translation window
inline constexpr Rect kTransShadow{20, 10, 60, 21};
inline constexpr Rect kTransSave{10, 5, 71, 21};   // the screen under both, saved by a queue run
inline constexpr Rect kPopupSave{20, 10, 60, 15};  // the message box and its shadow
inline constexpr Rect kPopupShadow{21, 11, 60, 15};
inline constexpr Rect kPopupBox{20, 10, 59, 14};

// The inner part of the queue panel (rows 6-20, columns 67-78) in the 0-based
// coordinates of the BIOS scroll; blanked by scrolling all its 15 rows away.
inline constexpr int kPanelLeft = 66, kPanelTop = 5, kPanelRight = 77, kPanelBottom = 19;
inline constexpr int kPanelRows = 15;

// The message box, 40 columns wide: four rows of 40 and a last of 39 around the
// 34-character message, which stands between kPopupLeft and kPopupRight.
inline constexpr std::string_view kPopupTop = " ╔════════════════════════════════════╗ ";
inline constexpr std::string_view kPopupBlank = " ║                                    ║ ";
inline constexpr std::string_view kPopupLeft = " ║ ";
inline constexpr std::string_view kPopupRight = " ║ ";
inline constexpr std::string_view kPopupBottom = " ╚════════════════════════════════════╝";
inline constexpr int kMessageWidth = 34;

// The message fitted to the box: exactly kMessageWidth characters (UTF-8 sequences
// count as one), padded with blanks or cut.
std::string fitmessage(std::string_view message);

// The text of the status line: "Queue: N - " and the options, at most the status
// window's 77 columns. A count that makes it longer drops the blank after "Queue:",
// then "Queue:" becomes "Q:"; whatever is still too long is cut at the end.
std::string statustext(int queuecount, std::string_view options);

class ConsoleScreens : public Screens {
public:
    // The console is made over the backend at once (its screen has the backend's size).
    // The status line shows `opts` and `queue` as they are when it is drawn; they are
    // only referred to here, not read, so that an owner may construct them after.
    ConsoleScreens(platform::Backend& backend, const dxf::TranslatorOptions& opts, const QueueState& queue);
    ConsoleScreens(const ConsoleScreens&) = delete;
    ConsoleScreens& operator=(const ConsoleScreens&) = delete;

    platform::Console& console() override { return console_; }
    const ColourSet& colours() const override { return colours_; }
    std::vector<platform::Cell>& savearea() override { return savearea_; }
    // The colour set from the backend's adapter detection: colour or monochrome.
    void setcolours();

    // The message box: columns 20 to 59, rows 10 to 14 in popbg, its shadow one column
    // right and one row down in black, the screen under both saved in savearea.
    // `message` is 34 characters (a shorter one is padded with blanks, a longer one cut,
    // so that the frame closes). Returns at once; popclose puts the screen back and
    // leaves the selection panel current.
    void popup(std::string_view message) override;
    void popclose() override;
    // The same box in workbg, saved into a buffer of its own (the translation window
    // holds savearea while it is raised), shown for 1.5 seconds without reading a key;
    // then the screen comes back and the selection panel is current. A file name, when
    // given, stands centred on the row below the message.
    void poperr(std::string_view message, std::string_view file = {}) override;
    // Rebuilds the status line on row 23 ("Queue: 0 - No log file - Turbo on - ...",
    // statustext); returns with the selection panel current.
    void showstatus() override;
    // The console form of the progress message: the status line blanked in screenbg
    // and the message from screen column 5; returns with the window current at the call
    // (the translation window, or the part of it the group echo scrolls in) current again.
    void statmsg(std::string_view message) override;
    void selwin() override;    // the selection panel: columns 3-22, rows 6-20
    void queuewin() override;  // the bottom row of the queue panel: columns 67-79, row 20
    void transwin() override;  // the translation window: columns 19-59, rows 9-20
    void statwin();            // the status line: columns 3-79, row 23
    // The video BIOS scroll-up: 0-based screen coordinates, the freed rows blank in attr.
    void biosscroll(int lines, int left, int top, int right, int bottom, int attr) override;

protected:
    void savecursor();
    void restorecursor();  // in the window current now
    void backtopanel();    // workbg, selwin, the saved cursor
    void box(int background, std::string_view message, std::string_view file = {});

    platform::Console console_;
    ColourSet colours_ = kColourSet;
    std::vector<platform::Cell> savearea_;  // popup, help screens, translation window

private:
    const dxf::TranslatorOptions& opts_;
    const QueueState& queue_;
    std::vector<platform::Cell> errarea_;  // poperr's own
    int savedcol_ = 1;                     // the saved cursor position
    int savedrow_ = 1;
};

inline void select(platform::Console& c, const Rect& r) { c.select_window(r.left, r.top, r.right, r.bottom); }

}  // namespace vorandel::queue
