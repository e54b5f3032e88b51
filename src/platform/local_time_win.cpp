/*
 * Windows side of the local clock and its text. nowLocal reads the wall clock and the zone offset
 * in effect now. dateTimeToStr turns a LocalDateTime into the user's short date, adding the time
 * unless it is midnight. The struct is first copied into a SYSTEMTIME with its weekday filled in,
 * then formatted by GetDateFormatA and GetTimeFormatA in the user's default locale.
 */
#include <windows.h>

#include "platform/local_time.h"

namespace tarvex {

bool userTimeLocale() {
    return true;
}

namespace {

SYSTEMTIME toSystemTime(const LocalDateTime& t) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(t.year);
    st.wMonth = static_cast<WORD>(t.month);
    st.wDay = static_cast<WORD>(t.day);
    st.wHour = static_cast<WORD>(t.hour);
    st.wMinute = static_cast<WORD>(t.minute);
    st.wSecond = static_cast<WORD>(t.second);
    st.wMilliseconds = static_cast<WORD>(t.millisecond);
    // A round trip through FILETIME fills in the day of the week, which formats with "ddd" show.
    FILETIME ft;
    SYSTEMTIME full;
    if (::SystemTimeToFileTime(&st, &ft) && ::FileTimeToSystemTime(&ft, &full)) {
        return full;
    }
    return st;
}

std::string dateText(const SYSTEMTIME& st) {
    char buffer[128];
    const int length =
        ::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, sizeof buffer);
    // The returned length counts the terminating null, so length - 1 bytes are kept; 0 means the
    // call failed (for example, more than 128 bytes were needed) and gives an empty text.
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length - 1)) : std::string();
}

std::string timeText(const SYSTEMTIME& st) {
    char buffer[128];
    const int length = ::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length - 1)) : std::string();
}

}  // namespace

LocalDateTime nowLocal() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    // The bias is UTC minus local time, in minutes, with the part of the season that applies now.
    TIME_ZONE_INFORMATION zone;
    const DWORD which = ::GetTimeZoneInformation(&zone);
    LONG bias = zone.Bias;
    if (which == TIME_ZONE_ID_DAYLIGHT) {
        bias += zone.DaylightBias;
    } else if (which == TIME_ZONE_ID_STANDARD) {
        bias += zone.StandardBias;
    } else if (which == TIME_ZONE_ID_INVALID) {
        // With no zone information the offset is taken as 0, so the time is reported as UTC+0.
        bias = 0;
    }
    // Stored as local minus UTC: a zone with Bias -60 in standard time (StandardBias 0) gives +60.
    return LocalDateTime{st.wYear,   st.wMonth,  st.wDay,          st.wHour,
                         st.wMinute, st.wSecond, st.wMilliseconds, static_cast<int>(-bias)};
}

std::string dateTimeToStr(const LocalDateTime& t) {
    const SYSTEMTIME st = toSystemTime(t);
    std::string text = dateText(st);
    // Milliseconds are not looked at: 00:00:00.500 shows the date alone, but 00:00:05 gets the
    // time as well.
    if (t.hour != 0 || t.minute != 0 || t.second != 0) {
        text += ' ';
        text += timeText(st);
    }
    return text;
}

}  // namespace tarvex
