/*
 * Checks the time text, the clock and the daily log names built from LocalDateTime values. The
 * date and time formats are passed explicitly, so the results do not depend on the user's
 * settings.
 */
#include <gtest/gtest.h>

#include "platform/local_time.h"

namespace tarvex {
namespace {

// The fields are year, month, day, hour, minute, second and millisecond, in that order;
// milliseconds default to zero.
LocalDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return {y, mo, d, h, mi, s, ms};
}

TEST(LocalTime, TimeTextShowsTheTimeUnlessMidnight) {
    const struct {
        LocalDateTime t;
        const char* text;
    } cases[] = {
        {at(2024, 1, 5, 9, 3, 7), "2024-01-05 09:03:07"},
        {at(2024, 1, 5, 0, 0, 0), "2024-01-05"},
        {at(2024, 1, 5, 0, 0, 0, 999), "2024-01-05"},  // milliseconds play no part
        {at(2024, 1, 5, 0, 0, 1), "2024-01-05 00:00:01"},
        {at(2024, 12, 31, 23, 59, 59), "2024-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateTimeToStr(c.t, "%Y-%m-%d", "%H:%M:%S"), c.text);
    }
    // Week day and day of the year for formats that show them: 5 January 2024 was a Friday.
    EXPECT_EQ(dateTimeToStr(at(2024, 1, 5, 0, 0, 0), "%a %j", ""), "Fri 005");
    // 2024 is a leap year, so 1 March is day 31 + 29 + 1 = 61; this also checks that February's
    // leap day is counted.
    EXPECT_EQ(dateTimeToStr(at(2024, 3, 1, 0, 0, 0), "%a %j", ""), "Fri 061");
}

TEST(LocalTime, Clock) {
    const LocalDateTime now = nowLocal();
    // The clock's exact reading cannot be known, so only loose bounds are checked: each field must
    // lie in its range.
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.millisecond >= 0 && now.millisecond < 1000);
}

TEST(LocalTime, DailyLogStem) {
    // The stem is the date alone, as eight digits with the year first; the hour plays no part.
    EXPECT_EQ(dailyLogStem(at(2024, 1, 5, 23, 0, 0)), "20240105");
    EXPECT_EQ(dailyLogStem(at(1999, 12, 31, 0, 0, 0)), "19991231");
}

}  // namespace
}  // namespace tarvex
