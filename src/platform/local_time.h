#pragma once

#include <string>

namespace tarvex {

struct LocalDateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int utcOffsetMinutes = 0;  // local time minus UTC at that moment (east positive), as the clock read it
};

// One reading of the local clock.
LocalDateTime nowLocal();

// The time text of an event row: the user's short date format, then, unless hour, minute and second are all
// zero, one space and the user's long time format (Linux: LC_TIME's D_FMT and T_FMT; Windows: the regional
// short date and long time formats). Milliseconds play no part.
std::string dateTimeToStr(const LocalDateTime& t);
// The same with explicit strftime formats, for callers that need a fixed form.
std::string dateTimeToStr(const LocalDateTime& t, const std::string& dateFormat,
                          const std::string& timeFormat);

// "2026-12-13 07:03:24": ISO 8601's date and time, for rows written where no user's way of writing times
// applies (a service started with the C locale).
std::string isoDateTime(const LocalDateTime& t);

// Whether the time texts follow a user's choice (Linux: LC_TIME is a locale of its own, not C or POSIX;
// Windows: always, the user's regional format).
bool userTimeLocale();

// "yyyyMMdd", the daily log's file name stem.
std::string dailyLogStem(const LocalDateTime& t);

}  // namespace tarvex
