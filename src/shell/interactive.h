// The interactive mode: the full-screen console with its function-key menu.
//
// Interactive holds everything one interactive run works on: the console over a
// backend, the colour set, the options, the queue, the translation engine (one for the
// whole run, so that the groups a file leaves behind are where the next file starts),
// the screen save areas and the saved cursor position. It draws the screens (screens.cpp)
// and runs the key loop and the two ends of the program (keyloop.cpp). Nothing is
// global: a test runs as many sessions in one process as it likes, each over a
// headless backend.
//
// Every screen routine that moves into another window saves the cursor position first
// (column and row within the window current at the call) and, when done, selects the
// window it leaves behind and moves the cursor back there; a position that lies outside
// that window leaves the cursor at its top left corner.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/translate.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "queue/queue.h"

namespace vorandel::shell {

// Thrown by finish (status 0) and interr (status 1) once the closing text is on the
// screen; run() catches it and returns the status. Unwinding closes every stream still
// open. Not a std::exception, so that no handler for the program's own errors takes it.
struct ProgramExit {
    int status;
};

class Interactive final : public queue::Screens {
public:
    // The console is made over the backend at once (its screen has the backend's size);
    // nothing is drawn before run().
    // The work files (PLOT.TMP, PLOT.LIS) go into `work`, or, when none is given, into a
    // private folder of the session's own (platform::WorkFolder; its making can throw).
    Interactive(platform::Backend& backend, platform::Clock& clock, platform::WorkFolder* work = nullptr);
    Interactive(const Interactive&) = delete;
    Interactive& operator=(const Interactive&) = delete;

    // setcolours, mainscreen, then the key loop until finish or interr; returns the exit
    // code (0 after ESC, 1 after an internal error). A LeaveRequested from the backend
    // (ESC while the terminal is too small) ends the run as ESC does. An Interrupted
    // (a termination signal) deletes the work files and is passed on, for the caller to
    // restore the terminal and end with the signal. Any other std::exception ends the
    // run through interr with its text. platform::ScriptExhausted (a headless script
    // run out of keys) is passed on untouched, so that a test can stop in the middle of
    // a session and look at the screen and the files.
    int run();

    // What the run has for standard output, to be written once the terminal is given
    // back: the lines held while the console was up ("GETTEXT failed"), each with a line
    // end, then the closing text of finish or interr with LF line ends.
    const std::string& stdout_text() const { return stdout_; }
    // The lines for standard error ("vorandel: PLAN$.DXF: No space left on device"), one
    // per failure the run met, to be written with the standard output text.
    const std::string& stderr_text() const { return stderr_; }
    // Where the session keeps a work file ("PLOT.LIS").
    std::string workfile(std::string_view name) const { return work_.file(name); }

    dxf::TranslatorOptions& opts() { return opts_; }
    queue::QueueState& queue() { return queue_; }
    dxf::Engine& engine() { return engine_; }

    // --- queue::Screens ---------------------------------------------------------------
    platform::Console& console() override { return console_; }
    const queue::ColourSet& colours() const override { return colours_; }
    std::vector<platform::Cell>& savearea() override { return savearea_; }

    // The message box: columns 20 to 59, rows 10 to 14 in popbg, its shadow one column
    // right and one row down in black, the screen under both saved in savearea.
    // `message` is 34 characters (a shorter one is padded with blanks, a longer one cut,
    // so that the frame closes). Returns at once; popclose puts the screen back and
    // leaves the selection panel current.
    void popup(std::string_view message) override;
    void popclose() override;
    // The same box in workbg, saved into a buffer of its own (the translation window
    // holds savearea while it is raised), shown for 1.5 seconds without reading a key;
    // then the screen comes back and the selection panel is current.
    void poperr(std::string_view message) override;
    // Rebuilds the status line on row 23 ("Queue: 0 - No log file - Turbo on - ...",
    // statustext); returns with the selection panel current.
    void showstatus() override;
    // The console form of the progress message: the status line blanked in screenbg
    // and the message from screen column 5; returns with the translation window current.
    void statmsg(std::string_view message) override;
    void selwin() override;    // the selection panel: columns 3-22, rows 6-20
    void queuewin() override;  // the bottom row of the queue panel: columns 67-79, row 20
    void transwin() override;  // the translation window: columns 19-59, rows 9-20
    void statwin();            // the status line: columns 3-79, row 23
    // The video BIOS scroll-up: 0-based screen coordinates, the freed rows blank in attr.
    void biosscroll(int lines, int left, int top, int right, int bottom, int attr) override;
    // Closes the engine's streams, deletes the work folder, writes the error text
    // over the screen in the start attribute at low intensity and throws ProgramExit{1}.
    // `stdoutline`, when not empty, is held as a line for standard output first.
    [[noreturn]] void interr(std::string_view message, std::string_view stdoutline = {}) override;
    void errline(std::string_view name, int err) override;

    // --- the rest of the screens and the key loop ----------------------------------------
    // The colour set from the backend's adapter detection: colour or monochrome.
    void setcolours();
    // The whole main screen, the status line, and the cleared selection panel current.
    void mainscreen();
    // The help (Alt+F1) and future-updates (Alt+F4) screens: shown until a key is
    // pressed (an extended key is read whole), then the screen under them comes back.
    void helpscreen();
    void nextscreen();
    // ESC: deletes the work files, clears the screen, writes the farewell and throws
    // ProgramExit{0}.
    [[noreturn]] void finish();

    // One key of the main loop: reads it (and the scan code of an extended key) and does
    // what the key table says; a key not in the table does nothing.
    void keystep();

private:
    void savecursor();
    void restorecursor();         // in the window current now
    void backtopanel();           // workbg, selwin, the saved cursor
    void box(int background, std::string_view message);
    void bigscreen(const std::string_view (&lines)[16], std::string_view getfail,
                   std::string_view putfail);
    void waitkey();               // one key, an extended one with its scan code
    void blankqueue();            // the inner part of the queue panel, in panelattr
    [[noreturn]] void closedown(int status, std::string_view text, bool clear);

    // The actions of the key table.
    void selectfiles();     // F1
    void translatequeue();  // F2
    void clearqueue();      // F3
    void selectall();       // F4
    void toggleturbo();     // F5
    void target25();        // F6
    void target26();        // F7
    void target90();        // F8
    void target100();       // F9
    void target12();        // F11 (or Shift+F11)
    void togglelog();       // F10
    void toggledelete();    // Alt+F2
    void togglebatch();     // Alt+F3

    struct KeyBinding {
        int scan;
        void (Interactive::*action)();
    };
    static const KeyBinding kKeyTable[];

    platform::Clock& clock_;
    platform::Console console_;
    queue::ColourSet colours_ = queue::kColourSet;
    dxf::TranslatorOptions opts_;
    queue::QueueState queue_;
    std::unique_ptr<platform::WorkFolder> ownwork_;  // when the caller gave none
    platform::WorkFolder& work_;
    queue::Log log_{*this};
    queue::ConsoleReporter reporter_{*this, log_};
    dxf::Engine engine_{opts_, reporter_};
    queue::QueueContext context_{opts_, engine_, queue_, *this, clock_, log_, work_};
    std::vector<platform::Cell> savearea_;  // popup, help screens, translation window
    std::vector<platform::Cell> errarea_;   // poperr's own
    int savedcol_ = 1;                      // the saved cursor position
    int savedrow_ = 1;
    std::string stdout_;
    std::string stderr_;
};

// The text of the status line: "Queue: N - " and the options, at most the status
// window's 77 columns. A count that makes it longer drops the blank after "Queue:",
// then "Queue:" becomes "Q:"; whatever is still too long is cut at the end.
std::string statustext(int queuecount, std::string_view options);

// The interactive mode on the real terminal: refuses to start without a usable terminal
// (a message on standard error, exit code 1, nothing drawn); otherwise takes the
// terminal over, runs the session, gives the terminal back and then writes the session's
// standard output and standard error texts. A termination signal restores the terminal,
// deletes the work folder and ends the process with that signal. Returns the exit code.
int interactive_main();

}  // namespace vorandel::shell
