// The interactive mode: the full-screen console with its function-key menu.
//
// Interactive holds everything one interactive run works on: the screens the queue
// draws on (queue::ConsoleScreens: the console over a backend, the colour set, the save
// areas and the saved cursor position), the options, the queue and the translation
// engine (one for the whole run, so that the groups a file leaves behind are where the
// next file starts). It draws the main and help screens (screens.cpp) and runs the key
// loop and the two ends of the program (keyloop.cpp). Nothing is global: a test runs as
// many sessions in one process as it likes, each over a headless backend.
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
#include "queue/screens.h"

namespace vorandel::shell {

// Thrown by finish (status 0) and interr (status 1) once the closing text is on the
// screen; run() catches it and returns the status. Unwinding closes every stream still
// open. Not a std::exception, so that no handler for the program's own errors takes it.
struct ProgramExit {
    int status;
};

class Interactive final : public queue::ConsoleScreens {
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

    // --- queue::Screens: the rest is ConsoleScreens' ----------------------------------
    // Closes the engine's streams, deletes the work folder, writes the error text
    // over the screen in the start attribute at low intensity and throws ProgramExit{1}.
    // `stdoutline`, when not empty, is held as a line for standard output first.
    [[noreturn]] void interr(std::string_view message, std::string_view stdoutline = {}) override;
    void errline(std::string_view name, int err) override;

    // --- the rest of the screens and the key loop ----------------------------------------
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
    dxf::TranslatorOptions opts_;
    queue::QueueState queue_;
    std::unique_ptr<platform::WorkFolder> ownwork_;  // when the caller gave none
    platform::WorkFolder& work_;
    queue::Log log_{*this};
    queue::ConsoleReporter reporter_{*this, log_};
    dxf::Engine engine_{opts_, reporter_};
    queue::QueueContext context_{opts_, engine_, queue_, *this, clock_, log_, work_, &reporter_};
    std::string stdout_;
    std::string stderr_;
};

// The interactive mode on the real terminal: refuses to start without a usable terminal
// (a message on standard error, exit code 1, nothing drawn); otherwise takes the
// terminal over, runs the session, gives the terminal back and then writes the session's
// standard output and standard error texts. A termination signal restores the terminal,
// deletes the work folder and ends the process with that signal. Returns the exit code.
int interactive_main();

}  // namespace vorandel::shell
