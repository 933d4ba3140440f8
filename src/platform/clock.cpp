/*
 * Formats a time as one fixed-width line in local time, with English names from its own tables
 * whatever the locale.
 */
#include "platform/clock.h"

#include <cstdio>

namespace vorandel::platform {

std::string timestamp(std::time_t t) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    // The zero padding keeps the columns fixed; tm_year counts from 1900, so 93 prints as 1993.
    std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %04d\n", days[tm.tm_wday % 7], months[tm.tm_mon % 12],
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return buf;
}

}  // namespace vorandel::platform
