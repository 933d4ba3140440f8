// The signals that end the program, taken the way a terminal program must take them:
// the handlers only record the signal and wake the key wait through a self-pipe; the
// key wait (TerminalBackend::read_key and delay) turns it into an Interrupted exception,
// the program restores the terminal and deletes its work files on the way out, and main
// ends with the signal through reraise().
//
// A crash (SIGSEGV, SIGBUS, SIGABRT, SIGFPE) cannot wait for that: its handler gives the
// terminal back on the spot, with what arm_crash_restore() prepared, removes the
// temporary files, and the process then ends with the signal as it would have without
// the handler.
#pragma once

#include <cstddef>
#include <exception>
#include <string_view>

#include <signal.h>
#include <termios.h>

namespace vorandel::platform {

// A termination signal arrived while the program waited for a key or a delay.
struct Interrupted : std::exception {
    int signo;
    explicit Interrupted(int s) : signo(s) {}
    const char* what() const noexcept override { return "interrupted by a signal"; }
};

// Installs the handlers for SIGTERM, SIGHUP, SIGINT and SIGQUIT (recorded as the
// pending signal), SIGWINCH (recorded as a pending resize) and the crash signals.
// A termination signal also removes the temporary files of platform::NewFile at once,
// and interrupts the system call it arrives in (no SA_RESTART); a resize lets it
// restart. The first call saves the actions it replaces, and those of SIGTSTP and
// SIGCONT, which curses takes for itself; a later call, before restore_signal_handlers(),
// puts ours back over whatever came in between (curses) and keeps the saved ones. Throws std::system_error when an action cannot be set.
void install_signal_handlers();

// Puts back the actions the first install_signal_handlers() saved. A signal recorded
// before stays recorded (pending_signal()); does nothing when nothing is installed.
void restore_signal_handlers();

// Holds the termination signals and SIGWINCH back for its lifetime (they stay pending,
// not lost) and lets them through on destruction, to the actions in place by then.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t previous_;
    bool held_ = false;
};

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

// What a crash writes to the terminal on `fd` (`reset`: up to kCrashResetMax bytes; a
// longer one is refused with false, and what was armed stays) and the terminal modes it sets there (`modes`;
// nullptr: none), both copied now, so that the handler needs nothing but write() and
// tcsetattr(). disarm_crash_restore() takes them back; a crash then leaves the terminal
// alone.
inline constexpr std::size_t kCrashResetMax = 256;
bool arm_crash_restore(int fd, std::string_view reset, const termios* modes);
void disarm_crash_restore();

// Ends the process with the signal: the default disposition is restored, the signal
// unblocked and raised. Call it after the terminal is restored.
[[noreturn]] void reraise(int signo);

}  // namespace vorandel::platform
