/*
 * Checks on Linux how errno values map to the numbered text-file error codes and their texts, and
 * checks that system messages and lastSystemError come from errno.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/os_error.h"

namespace tarvex {
namespace {

TEST(ErrorsLinux, SystemErrorsMapToTextFileCodes) {
    const struct {
        int error;
        int code;
        const char* text;
    } cases[] = {
        {ENOENT, 2, "File not found"},
        {ENOTDIR, 3, "Invalid filename"},
        {ENAMETOOLONG, 3, "Invalid filename"},
        {EMFILE, 4, "Too many open files"},
        {ENFILE, 4, "Too many open files"},
        {EACCES, 5, "File access denied"},
        {EPERM, 5, "File access denied"},
        {EROFS, 5, "File access denied"},
        {EISDIR, 5, "File access denied"},
        {ENOSPC, 101, "Disk full"},
        {EDQUOT, 101, "Disk full"},
        {EIO, 1117, "I/O error 1117"},  // errno 5 must not read as access denied
        {ELOOP, ELOOP, "I/O error 40"},
    };
    // An errno with no mapping keeps its own number; ELOOP stays 40 and reads "I/O error 40". EIO
    // becomes 1117, because its errno value of 5 would otherwise read as access denied.
    for (const auto& c : cases) {
        EXPECT_EQ(inOutCodeFromSystem(c.error), c.code) << c.error;
        EXPECT_STREQ(InOutError(inOutCodeFromSystem(c.error)).what(), c.text) << c.error;
    }
}

TEST(ErrorsLinux, SystemTextIsTheSystemsOwn) {
    EXPECT_EQ(sysErrorMessage(ENOENT), "No such file or directory");
    // The open failure quotes the path and then appends the system's text for the errno.
    EXPECT_STREQ(FileOpenError("/tmp/x.log", ENOENT).what(),
                 "Cannot open file \"/tmp/x.log\". No such file or directory");
    // lastSystemError reads errno as it stands, so setting it just before the call fixes the
    // expected value.
    errno = EACCES;
    EXPECT_EQ(lastSystemError(), EACCES);
}

}  // namespace
}  // namespace tarvex
