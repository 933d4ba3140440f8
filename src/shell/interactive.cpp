// The interactive session and its start on the real terminal.
#include "shell/interactive.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "platform/dosname.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "queue/names.h"
#include "shell/screens.h"

namespace vorandel::shell {

Interactive::Interactive(platform::Backend& backend, platform::Clock& clock, platform::WorkFolder* work)
    : ConsoleScreens(backend, opts_, queue_),
      clock_(clock),
      ownwork_(work ? nullptr : std::make_unique<platform::WorkFolder>()),
      work_(work ? *work : *ownwork_) {}

int Interactive::run() {
    try {
        try {
            setcolours();
            mainscreen();
            for (;;) keystep();
        } catch (const platform::LeaveRequested&) {
            finish();
        } catch (const platform::Interrupted&) {
            work_.remove();
            throw;
        } catch (const std::exception& e) {
            interr(e.what());
        }
    } catch (const ProgramExit& e) {
        return e.status;
    }
}

void Interactive::errline(std::string_view name, int err) {
    stderr_ += "vorandel: " + platform::escaped(name) + ": " + platform::reason(err) + "\n";
}

int interactive_main() {
    std::string why;
    if (!platform::terminal_available(why)) {
        std::fprintf(stderr,
                     "vorandel: the interactive mode needs a terminal, but %s.\n"
                     "For a translation without a terminal: vorandel <conversion code> <input file name>\n",
                     why.c_str());
        return 1;
    }
    // The work files of the run go into a private folder, made before the terminal is
    // taken so that a failure can be said plainly.
    std::optional<platform::WorkFolder> work;
    try {
        work.emplace();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorandel: %s\n", e.what());
        return 1;
    }
    std::optional<platform::TerminalBackend> terminal;
    try {
        terminal.emplace();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorandel: cannot use the terminal: %s\n", e.what());
        return 1;
    }

    platform::SystemClock clock;
    int status;
    std::string text, errors;
    try {
        Interactive session(*terminal, clock, &*work);
        status = session.run();
        text = session.stdout_text();
        errors = session.stderr_text();
    } catch (const platform::Interrupted& e) {
        terminal->restore();
        work->remove();
        platform::reraise(e.signo);
    }
    work->remove();
    // The full-screen view goes with the terminal's restore, and the closing text with
    // it: what the session has for standard output is written after, into the shell.
    terminal->restore();
    // A termination signal recorded after the last wait ends the program all the same.
    if (const int signo = platform::pending_signal()) platform::reraise(signo);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::fwrite(errors.data(), 1, errors.size(), stderr);
    return status;
}

}  // namespace vorandel::shell
