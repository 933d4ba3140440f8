// The clock the log and batch files are stamped from; tests fix it (tests/support/fixedclock.h).
#pragma once

#include <ctime>
#include <string>

namespace vorandel::platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::time_t now() = 0;
};

class SystemClock final : public Clock {
public:
    std::time_t now() override { return std::time(nullptr); }
};

// The time stamp of the log and batch files: 24 characters and a line end, English
// names, local time, e.g. "Mon Jan 04 15:07:09 1993\n".
std::string timestamp(std::time_t t);

}  // namespace vorandel::platform
