/*
 * Checks on Windows that system error texts are the FormatMessage text with trailing line breaks
 * and spaces removed. It also checks that lastSystemError reads the thread's last error and that
 * Win32 codes pass through unchanged as text-file codes.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/errors.h"
#include "platform/os_error.h"

namespace tarvex {
namespace {

// Fetches the system's raw text for a code, trailing line break included, to compare against the
// trimmed text.
std::string formatMessage(DWORD code) {
    char buffer[512] = {};
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                     sizeof buffer, nullptr);
    return buffer;
}

TEST(OsErrorWin, SystemTextWithoutTheLineBreak) {
    for (DWORD code :
         {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS}) {
        const std::string text = sysErrorMessage(static_cast<int>(code));
        ASSERT_FALSE(text.empty()) << code;
        // The trimmed text must end in neither a line break nor a space, and the raw text must
        // begin with it, so only trailing characters may be removed.
        EXPECT_NE(text.back(), '\n') << code;
        EXPECT_NE(text.back(), '\r') << code;
        EXPECT_NE(text.back(), ' ') << code;
        // The system's own text, nothing of ours around it.
        EXPECT_EQ(formatMessage(code).rfind(text, 0), 0u) << code;
    }
    // A code without a text still tells the user something.
    EXPECT_FALSE(sysErrorMessage(0x7FFFFF0).empty());

    ::SetLastError(ERROR_SHARING_VIOLATION);
    // SetLastError was called just before, so lastSystemError must return that same value.
    EXPECT_EQ(lastSystemError(), ERROR_SHARING_VIOLATION);
    EXPECT_STREQ(FileOpenError("C:\\x.log", ERROR_FILE_NOT_FOUND).what(),
                 ("Cannot open file \"C:\\x.log\". " + sysErrorMessage(ERROR_FILE_NOT_FOUND)).c_str());
}

TEST(OsErrorWin, Win32CodesAreTheTextFileCodes) {
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "File not found"},           {ERROR_PATH_NOT_FOUND, "Invalid filename"},
        {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"}, {ERROR_ACCESS_DENIED, "File access denied"},
        {ERROR_SHARING_VIOLATION, "I/O error 32"},          {ERROR_DISK_FULL, "I/O error 112"},
    };
    for (const auto& c : cases) {
        // A Win32 code that equals a known text-file code reads as that code's text;
        // ERROR_ACCESS_DENIED is 5 and reads "File access denied". ERROR_SHARING_VIOLATION (32)
        // and ERROR_DISK_FULL (112) have no text of their own and read as numbered I/O errors.
        EXPECT_EQ(inOutCodeFromSystem(c.error), c.error);
        EXPECT_STREQ(InOutError(inOutCodeFromSystem(c.error)).what(), c.text) << c.error;
    }
}

}  // namespace
}  // namespace tarvex
