/*
 * Formats LocalDateTime values as text: toTm fills a std::tm, weekday and day of year included, by
 * arithmetic; formatTm runs strftime with a growing buffer; dateTimeToStr joins the date with the
 * optional time; isoDateTime and dailyLogStem use fixed snprintf forms.
 */
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/local_time.h"

namespace tarvex {

namespace {

std::string formatTm(const std::tm& tm, const std::string& format) {
    // An empty format gives empty text without calling strftime, whose zero result would be
    // ambiguous.
    if (format.empty()) {
        return {};
    }
    // strftime gives 0 both for "too small" and for an empty result: grow a few times, then accept empty.
    std::vector<char> buffer(64 + format.size() * 4);
    for (int attempt = 0; attempt < 6; ++attempt) {
        const std::size_t n = std::strftime(buffer.data(), buffer.size(), format.c_str(), &tm);
        if (n > 0) {
            return std::string(buffer.data(), n);
        }
        // The buffer grows fourfold each attempt; after six zero results the text is taken as
        // empty.
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

std::tm toTm(const LocalDateTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    // Day of the week and of the year, for formats that show them; computed without touching the time zone.
    const int a = (14 - t.month) / 12;
    const int y = t.year - a;
    const int m = t.month + 12 * a - 2;
    tm.tm_wday = (t.day + y + y / 4 - y / 100 + y / 400 + (31 * m) / 12) % 7;
    static constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    // For 2026-12-13: 334 + 13 - 1 = 346, with no leap day since 2026 is not a leap year.
    tm.tm_yday = kDaysBefore[(t.month - 1) % 12] + t.day - 1 + (leap && t.month > 2 ? 1 : 0);
    return tm;
}

}  // namespace

std::string dateTimeToStr(const LocalDateTime& t, const std::string& dateFormat,
                          const std::string& timeFormat) {
    const std::tm tm = toTm(t);
    std::string text = formatTm(tm, dateFormat);
    // A time of exactly midnight shows the date alone.
    if (t.hour != 0 || t.minute != 0 || t.second != 0) {
        text += ' ';
        text += formatTm(tm, timeFormat);
    }
    return text;
}

std::string isoDateTime(const LocalDateTime& t) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buffer;
}

std::string dailyLogStem(const LocalDateTime& t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", t.year, t.month, t.day);
    return buffer;
}

}  // namespace tarvex
