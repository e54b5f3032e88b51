/*
 * Checks the platform-independent error texts. Each known text-file code has a fixed message, any
 * other code reads "I/O error" followed by its number, and FileOpenError puts the quoted path
 * before the system's own message.
 */
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/os_error.h"

namespace tarvex {
namespace {

TEST(Errors, TextFileCodesChooseTheirTexts) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {40, "I/O error 40"},
        {1117, "I/O error 1117"},
        {0, "I/O error 0"},
    };
    // Each code is checked three ways: through the text function, through the exception's what(),
    // and by code() returning the number the exception was built with.
    for (const auto& c : cases) {
        EXPECT_EQ(inOutErrorText(c.code), c.text) << c.code;
        const InOutError error(c.code);
        EXPECT_STREQ(error.what(), c.text) << c.code;
        EXPECT_EQ(error.code(), c.code);
    }
}

TEST(Errors, OpenFailureQuotesTheNameBeforeTheSystemsText) {
    const std::string path = "C:\\Log\\x.log";
    // The expected text is built from sysErrorMessage itself, so the check holds whatever text the
    // platform gives for 13.
    EXPECT_EQ(FileOpenError(path, 13).what(), "Cannot open file \"" + path + "\". " + sysErrorMessage(13));
    // A code the system has no text for still says something.
    EXPECT_FALSE(sysErrorMessage(99999).empty());
}

}  // namespace
}  // namespace tarvex
