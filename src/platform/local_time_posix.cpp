/*
 * Reads the real-time clock into local fields and tells whether LC_TIME names a user locale; the
 * plain dateTimeToStr takes its formats from the current LC_TIME through nl_langinfo.
 */
#include <langinfo.h>

#include <clocale>
#include <ctime>
#include <string_view>

#include "platform/local_time.h"

namespace tarvex {

bool userTimeLocale() {
    const char* name = std::setlocale(LC_TIME, nullptr);
    const std::string_view locale = name != nullptr ? name : "C";
    // "C.UTF-8" and similar still count as the plain C locale.
    return locale != "C" && locale != "POSIX" && !locale.starts_with("C.");
}

LocalDateTime nowLocal() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    LocalDateTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    // Nanoseconds are truncated to milliseconds; tm_gmtoff holds seconds east of UTC, so 3600
    // gives 60.
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    t.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
    return t;
}

std::string dateTimeToStr(const LocalDateTime& t) {
    return dateTimeToStr(t, nl_langinfo(D_FMT), nl_langinfo(T_FMT));
}

}  // namespace tarvex
