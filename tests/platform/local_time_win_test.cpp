#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/local_time.h"

namespace tarvex {
namespace {

// Sets the user's regional short date and long time formats for one test and puts the old ones back.
class UserFormats {
public:
    UserFormats(const char* shortDate, const char* longTime)
        : oldDate_(get(LOCALE_SSHORTDATE)), oldTime_(get(LOCALE_STIMEFORMAT)) {
        ::SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, shortDate);
        ::SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, longTime);
    }
    ~UserFormats() {
        ::SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, oldDate_.c_str());
        ::SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, oldTime_.c_str());
    }
    UserFormats(const UserFormats&) = delete;
    UserFormats& operator=(const UserFormats&) = delete;

private:
    static std::string get(LCTYPE type) {
        char buffer[128] = {};
        ::GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer);
        return buffer;
    }
    std::string oldDate_, oldTime_;
};

std::string fridayAbbreviation() {
    char name[64] = {};
    ::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVDAYNAME5, name, sizeof name);
    return name;
}

TEST(LocalTimeWin, TimeTextFollowsTheUsersRegionalFormats) {
    const struct {
        const char* shortDate;
        const char* longTime;
        LocalDateTime t;
        std::string text;
    } cases[] = {
        {"yyyy-M-d", "H:mm:ss", {2024, 1, 5, 9, 3, 7, 0}, "2024-1-5 9:03:07"},
        {"yyyy-M-d", "H:mm:ss", {2024, 1, 5, 0, 0, 0, 999}, "2024-1-5"},  // milliseconds play no part
        {"yyyy-M-d", "H:mm:ss", {2024, 1, 5, 0, 0, 1, 0}, "2024-1-5 0:00:01"},
        {"dd/MM/yyyy", "hh:mm:ss", {2024, 12, 31, 23, 59, 59, 0}, "31/12/2024 11:59:59"},
        // The day of the week is worked out from the date: 1 March 2024 was a Friday.
        {"ddd yyyy/MM/dd",
         "HH:mm:ss",
         {2024, 3, 1, 12, 0, 0, 0},
         fridayAbbreviation() + " 2024/03/01 12:00:00"},
    };
    for (const auto& c : cases) {
        UserFormats formats(c.shortDate, c.longTime);
        EXPECT_EQ(dateTimeToStr(c.t), c.text) << c.shortDate << " " << c.longTime;
    }
}

}  // namespace
}  // namespace tarvex
