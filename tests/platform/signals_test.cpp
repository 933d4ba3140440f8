// The signal handlers record, wake the key wait, and let main end with the signal; the
// actions found are put back; a crash writes its reset, removes the temporary files and
// ends with its signal.
// Each case runs in a child process of its own, since a recorded signal stays recorded.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/signals.h"
#include "support/testsupport.h"

using namespace vorandel::platform;

namespace {

bool wakeup_readable() {
    pollfd fd = {signal_wakeup_fd(), POLLIN, 0};
    return ::poll(&fd, 1, 0) == 1;
}

// Exits with 10 + the number of the first check that failed.
#define CHECK_OR_EXIT(n, cond) \
    if (!(cond)) std::_Exit(10 + (n))

}  // namespace

TEST(Signals, TerminationSignalIsRecordedThrownAndReraised) {
    for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        EXPECT_EXIT(
            {
                install_signal_handlers();
                CHECK_OR_EXIT(0, pending_signal() == 0);
                CHECK_OR_EXIT(1, !wakeup_readable());
                std::raise(signo);
                CHECK_OR_EXIT(2, pending_signal() == signo);  // still alive: only recorded
                CHECK_OR_EXIT(3, wakeup_readable());
                drain_signal_wakeup();
                CHECK_OR_EXIT(4, !wakeup_readable());
                int thrown = 0;
                try {
                    throw_if_signalled();
                } catch (const Interrupted& e) {
                    thrown = e.signo;
                }
                CHECK_OR_EXIT(5, thrown == signo);
                reraise(signo);
            },
            ::testing::KilledBySignal(signo), "")
            << signo;
    }
}

TEST(Signals, FirstSignalWinsAndResizeIsNoTermination) {
    EXPECT_EXIT(
        {
            install_signal_handlers();
            std::raise(SIGWINCH);
            CHECK_OR_EXIT(0, pending_signal() == 0);
            CHECK_OR_EXIT(1, wakeup_readable());
            CHECK_OR_EXIT(2, take_resize());
            CHECK_OR_EXIT(3, !take_resize());
            throw_if_signalled();  // nothing pending: no throw
            std::raise(SIGHUP);
            std::raise(SIGINT);
            CHECK_OR_EXIT(4, pending_signal() == SIGHUP);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

extern "C" void found_handler(int) {}
extern "C" void curses_like_handler(int) {}

void (*handler_of(int signo))(int) {
    struct sigaction sa = {};
    sigaction(signo, nullptr, &sa);
    return sa.sa_handler;
}

}  // namespace

// Ends the process with 0 when every check holds.
[[noreturn]] void actions_found_come_back() {
    const int taken[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGSEGV,
                         SIGBUS,  SIGABRT, SIGFPE, SIGTSTP, SIGCONT};
    for (int signo : taken) std::signal(signo, found_handler);
    install_signal_handlers();
    CHECK_OR_EXIT(0, handler_of(SIGTERM) != found_handler && handler_of(SIGSEGV) != found_handler);
    CHECK_OR_EXIT(1, handler_of(SIGTSTP) == found_handler);  // left to curses
    // curses puts in a handler of its own; a second install replaces it and keeps what
    // was found first.
    std::signal(SIGWINCH, curses_like_handler);
    install_signal_handlers();
    CHECK_OR_EXIT(2, handler_of(SIGWINCH) != curses_like_handler);
    std::signal(SIGTSTP, curses_like_handler);
    restore_signal_handlers();
    for (int signo : taken) CHECK_OR_EXIT(3, handler_of(signo) == found_handler);
    restore_signal_handlers();  // nothing installed: nothing changes
    CHECK_OR_EXIT(4, handler_of(SIGTERM) == found_handler);
    std::_Exit(0);
}

TEST(Signals, ActionsFoundComeBackOnRestore) {
    EXPECT_EXIT(actions_found_come_back(), ::testing::ExitedWithCode(0), "");
}

TEST(Signals, SignalHeldDuringRestoreReachesTheActionFound) {
    EXPECT_EXIT(
        {
            install_signal_handlers();
            {
                SignalHold hold;
                std::raise(SIGTERM);
                CHECK_OR_EXIT(0, pending_signal() == 0);  // held, not taken by ours
                restore_signal_handlers();
            }
            std::_Exit(1);  // not reached: the default action of SIGTERM ends the process
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

// A child that installs the handlers, arms the crash restore with a pipe for a terminal
// (or not), starts a new output file and crashes; the parent gets what was written, how
// the child ended and the files left in the folder.
struct Crash {
    std::string written;
    int signo = 0;  // the signal that ended the child; 0 if it exited
    std::vector<std::string> left;
};

Crash crash_child(void (*crash)(), bool armed) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const rlimit nocore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &nocore);
        install_signal_handlers();
        set_unnamed_new_files(false);  // a temporary with a name, which must go
        NewFile out;
        if (!out.open("OUT.DXF", 0666)) std::_Exit(2);
        if (armed) arm_crash_restore(fds[1], "\x1b[0m\x1b[?25h\x1b[?1049l", nullptr);
        arm_crash_restore(fds[1], std::string(kCrashResetMax + 1, 'x'), nullptr);  // refused: too long
        if (!armed) disarm_crash_restore();
        crash();
        std::_Exit(0);
    }
    ::close(fds[1]);
    Crash c;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) c.written.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) c.signo = WTERMSIG(status);
    for (const auto& e : std::filesystem::directory_iterator(".")) c.left.push_back(e.path().filename());
    return c;
}

TEST(Signals, CrashWritesTheResetThenEndsWithItsSignal) {
    struct Case {
        const char* name;
        void (*crash)();
        int signo;
    };
    const Case cases[] = {
        {"read-only page", [] {
             void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
         }, SIGSEGV},
        {"SIGBUS", [] { std::raise(SIGBUS); }, SIGBUS},
        {"abort", [] { std::abort(); }, SIGABRT},
        {"SIGFPE", [] { std::raise(SIGFPE); }, SIGFPE},
    };
    vtest::ScratchDir dir;
    for (const Case& c : cases) {
        const Crash armed = crash_child(c.crash, true);
        EXPECT_EQ(armed.left, std::vector<std::string>{}) << c.name;
        EXPECT_EQ(armed.written, "\x1b[0m\x1b[?25h\x1b[?1049l") << c.name;
#if !defined(__SANITIZE_ADDRESS__)  // its own handler ends a fault with a report
        EXPECT_EQ(armed.signo, c.signo) << c.name;
#endif
        const Crash disarmed = crash_child(c.crash, false);
        EXPECT_EQ(disarmed.written, "") << c.name;
    }
}
