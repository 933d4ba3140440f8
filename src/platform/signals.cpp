#include "platform/signals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "platform/files.h"

namespace vorandel::platform {

namespace {

volatile std::sig_atomic_t g_pending = 0;
volatile std::sig_atomic_t g_resize = 0;
int g_pipe[2] = {-1, -1};

constexpr int kTerminating[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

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

void install(int signo, void (*handler)(int), int flags) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(signo, &sa, nullptr);
}

}  // namespace

void install_signal_handlers() {
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_pipe[0] = g_pipe[1] = -1;
    // A termination signal interrupts a wait in a system call (a write to a terminal
    // stopped with Ctrl-S, say), so that the program can end; a resize does not.
    for (int signo : kTerminating) install(signo, on_terminating, 0);
    install(SIGWINCH, on_resize, SA_RESTART);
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
