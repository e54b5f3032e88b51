#include <gtest/gtest.h>

#include "platform/local_time.h"

namespace tarvex {
namespace {

// The tests run under the C locale, whose own date and time formats the user's time text follows.
TEST(LocalTimeLinux, UserFormatsAreTheLocales) {
    EXPECT_EQ(dateTimeToStr({2024, 1, 5, 9, 3, 7, 0}), "01/05/24 09:03:07");
    EXPECT_EQ(dateTimeToStr({2024, 1, 5, 0, 0, 0, 999}), "01/05/24");
}

}  // namespace
}  // namespace tarvex
