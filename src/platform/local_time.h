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

// "yyyyMMdd", the daily log's file name stem.
std::string dailyLogStem(const LocalDateTime& t);

}  // namespace tarvex
