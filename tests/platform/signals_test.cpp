// The signal handlers record, wake the key wait, and let main end with the signal.
// Each case runs in a child process of its own, since a recorded signal stays recorded.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <poll.h>

#include "platform/signals.h"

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
