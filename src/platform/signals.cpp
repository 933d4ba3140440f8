#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"

namespace vorandel::platform {

namespace {

volatile std::sig_atomic_t g_pending = 0;
volatile std::sig_atomic_t g_resize = 0;
int g_pipe[2] = {-1, -1};

constexpr int kTerminating[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// What a crash puts back; written only while g_crash_armed is 0.
volatile std::sig_atomic_t g_crash_armed = 0;
int g_crash_fd = -1;
char g_crash_reset[kCrashResetMax];
std::size_t g_crash_reset_len = 0;
termios g_crash_modes;
bool g_crash_has_modes = false;

void wake() {
    if (g_pipe[1] < 0) return;
    const char byte = 0;
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
}

extern "C" void on_terminating(int signo) {
    const int saved = errno;
    if (g_pending == 0) g_pending = signo;
    // A temporary output goes at once: the program may be stopped before it unwinds.
    remove_temporary_files();
    wake();
    errno = saved;
}

extern "C" void on_resize(int) {
    const int saved = errno;
    g_resize = 1;
    wake();
    errno = saved;
}

extern "C" void on_crash(int signo, siginfo_t* info, void*);

// Every signal whose action is saved, and the handler put in (nullptr: the action is
// only saved and restored; curses has its own for suspending and resuming).
struct Taken {
    int signo;
    void (*handler)(int);
    void (*crash)(int, siginfo_t*, void*);
};
constexpr Taken kTaken[] = {
    {SIGTERM, on_terminating, nullptr}, {SIGHUP, on_terminating, nullptr},
    {SIGINT, on_terminating, nullptr},  {SIGQUIT, on_terminating, nullptr},
    {SIGWINCH, on_resize, nullptr},     {SIGSEGV, nullptr, on_crash},
    {SIGBUS, nullptr, on_crash},        {SIGABRT, nullptr, on_crash},
    {SIGFPE, nullptr, on_crash},        {SIGTSTP, nullptr, nullptr},
    {SIGCONT, nullptr, nullptr},
};
constexpr std::size_t kTakenCount = sizeof kTaken / sizeof kTaken[0];
struct sigaction g_previous[kTakenCount];
bool g_saved = false;

// A crash by stack overflow needs a stack of its own to run the handler on.
alignas(16) char g_crash_stack[1 << 16];

const struct sigaction* previous_action(int signo) {
    for (std::size_t i = 0; i < kTakenCount; ++i)
        if (kTaken[i].signo == signo) return &g_previous[i];
    return nullptr;
}

// Async-signal-safe only: write, tcsetattr, unlink, sigaction, raise.
extern "C" void on_crash(int signo, siginfo_t* info, void*) {
    const int saved = errno;
    if (g_crash_armed) {
        g_crash_armed = 0;  // a second crash in here does not write again
        const char* p = g_crash_reset;
        std::size_t left = g_crash_reset_len;
        while (left > 0) {
            const ssize_t k = ::write(g_crash_fd, p, left);
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) break;
            p += k;
            left -= static_cast<std::size_t>(k);
        }
        if (g_crash_has_modes) ::tcsetattr(g_crash_fd, TCSADRAIN, &g_crash_modes);
    }
    remove_temporary_files();
    // On to the action we found (as a rule the default: a core dump), an ignored crash
    // signal counting as the default.
    struct sigaction next = {};
    if (const struct sigaction* prev = previous_action(signo)) next = *prev;
    if (!(next.sa_flags & SA_SIGINFO) && next.sa_handler == SIG_IGN) {
        next = {};
        next.sa_handler = SIG_DFL;
    }
    ::sigaction(signo, &next, nullptr);
    errno = saved;
    // A fault of the program (si_code > 0) comes again when the instruction is run
    // again, now with the saved action and the true fault address; a sent one (kill,
    // raise, abort) is sent again. Blocked while this runs, it is taken on the return.
    if (info == nullptr || info->si_code <= 0) ::raise(signo);
}

void set_action(const Taken& t) {
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    if (t.crash) {
        sa.sa_sigaction = t.crash;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        // The terminal signals wait until the crash has put the terminal back.
        for (int s : kTerminating) sigaddset(&sa.sa_mask, s);
    } else {
        // A termination signal interrupts a wait in a system call (a write to a terminal
        // stopped with Ctrl-S, say), so that the program can end; a resize does not.
        sa.sa_handler = t.handler;
        sa.sa_flags = t.handler == on_resize ? SA_RESTART : 0;
    }
    if (::sigaction(t.signo, &sa, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "the signal handlers cannot be installed");
}

void use_crash_stack() {
    stack_t current = {};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // one is there
    stack_t ours = {};
    ours.ss_sp = g_crash_stack;
    ours.ss_size = sizeof g_crash_stack;
    // Without it a crash still restores the terminal, unless the stack itself overflowed.
    [[maybe_unused]] int r = ::sigaltstack(&ours, nullptr);
}

}  // namespace

void install_signal_handlers() {
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        // The key wait still wakes: poll() ends with EINTR when a signal comes.
        g_pipe[0] = g_pipe[1] = -1;
    }
    if (!g_saved) {
        for (std::size_t i = 0; i < kTakenCount; ++i)
            if (::sigaction(kTaken[i].signo, nullptr, &g_previous[i]) != 0)
                throw std::system_error(errno, std::generic_category(), "the signal actions cannot be read");
        g_saved = true;
        use_crash_stack();
    }
    for (const Taken& t : kTaken)
        if (t.handler || t.crash) set_action(t);
}

void restore_signal_handlers() {
    if (!g_saved) return;
    for (std::size_t i = 0; i < kTakenCount; ++i) {
        // A saved action cannot be refused; there is nothing better to do if it were.
        [[maybe_unused]] int r = ::sigaction(kTaken[i].signo, &g_previous[i], nullptr);
    }
    g_saved = false;
}

SignalHold::SignalHold() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kTerminating) sigaddset(&set, s);
    sigaddset(&set, SIGWINCH);
    // Cannot fail with a valid set and how; if it did, nothing is held and nothing is let go.
    held_ = ::sigprocmask(SIG_BLOCK, &set, &previous_) == 0;
}

SignalHold::~SignalHold() {
    if (held_) ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

int pending_signal() { return g_pending; }

void throw_if_signalled() {
    if (int signo = g_pending) throw Interrupted{signo};
}

bool take_resize() {
    if (!g_resize) return false;
    g_resize = 0;
    return true;
}

int signal_wakeup_fd() { return g_pipe[0]; }

void drain_signal_wakeup() {
    if (g_pipe[0] < 0) return;
    char buf[64];
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
}

bool arm_crash_restore(int fd, std::string_view reset, const termios* modes) {
    if (reset.size() > kCrashResetMax) return false;  // what was armed stays armed
    g_crash_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_crash_fd = fd;
    std::memcpy(g_crash_reset, reset.data(), reset.size());
    g_crash_reset_len = reset.size();
    g_crash_has_modes = modes != nullptr;
    if (modes) g_crash_modes = *modes;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_crash_armed = 1;
    return true;
}

void disarm_crash_restore() { g_crash_armed = 0; }

void reraise(int signo) {
    std::signal(signo, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signo);
    // Only a signal whose default is to go on gets here.
    ::_exit(128 + signo);
}

}  // namespace vorandel::platform
