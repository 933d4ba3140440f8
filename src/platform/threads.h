// Starting the program's own threads.
#pragma once

#include <csignal>

#include <pthread.h>

namespace vorandel::platform {

// While one lives, the thread that made it takes no signals, and neither does any thread it
// starts meanwhile, which keeps that mask for good: the program's own threads are started
// inside one, so that signals stay with the threads set up for them (where the handlers
// restore the terminal and remove the temporary files). A signal that comes meanwhile waits
// until the guard is gone.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

}  // namespace vorandel::platform
