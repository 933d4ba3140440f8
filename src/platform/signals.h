// The signals that end the program, taken the way a terminal program must take them:
// the handlers only record the signal and wake the key wait through a self-pipe; the
// key wait (TerminalBackend::read_key and delay) turns it into an Interrupted exception,
// the program restores the terminal and deletes its work files on the way out, and main
// ends with the signal through reraise().
#pragma once

#include <exception>

namespace vorandel::platform {

// A termination signal arrived while the program waited for a key or a delay.
struct Interrupted : std::exception {
    int signo;
    explicit Interrupted(int s) : signo(s) {}
    const char* what() const noexcept override { return "interrupted by a signal"; }
};

// Installs the handlers for SIGTERM, SIGHUP, SIGINT and SIGQUIT (recorded as the
// pending signal) and SIGWINCH (recorded as a pending resize), replacing whatever was
// there (curses installs its own for some of them). A termination signal also removes
// the temporary files of platform::NewFile at once, and interrupts the system call it
// arrives in (no SA_RESTART); a resize lets it restart. Safe to call again.
void install_signal_handlers();

// The first termination signal received since the handlers were installed; 0 if none.
// Once set it stays set: every later wait throws again.
int pending_signal();
// Throws Interrupted{pending_signal()} when one is pending.
void throw_if_signalled();

// True once for each burst of SIGWINCH since the last call.
bool take_resize();

// Becomes readable when any of the signals above arrives, so that a poll() on input
// wakes up; -1 before install_signal_handlers(). drain_signal_wakeup() empties it.
int signal_wakeup_fd();
void drain_signal_wakeup();

// Ends the process with the signal: the default disposition is restored, the signal
// unblocked and raised. Call it after the terminal is restored.
[[noreturn]] void reraise(int signo);

}  // namespace vorandel::platform
