// A clock that always says the same time, for the time stamps of the log and batch files.
#pragma once

#include <ctime>

#include "platform/clock.h"

namespace vorandel::platform {

class FixedClock final : public Clock {
public:
    explicit FixedClock(std::time_t t) : t_(t) {}
    std::time_t now() override { return t_; }

private:
    std::time_t t_;
};

}  // namespace vorandel::platform
