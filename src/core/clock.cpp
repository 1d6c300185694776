/*
 * Reads the system clock as milliseconds since the Unix epoch and formats such counts as UTC text
 * with three decimals.
 */
#include "core/clock.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tovrin {

std::string iso_from_ms(std::int64_t ms) {
    std::int64_t secs = ms / 1000, frac = ms % 1000;
    // Division truncates toward zero, so times before 1970 borrow a second: -1 becomes second -1
    // plus 999 ms, printed as 1969-12-31T23:59:59.999Z.
    if (frac < 0) {
        frac += 1000;
        secs -= 1;
    }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(frac));
    return buf;
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tovrin
