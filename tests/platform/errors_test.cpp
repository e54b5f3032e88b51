#include <gtest/gtest.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/os_error.h"

namespace tarvex {
namespace {

TEST(Errors, SystemErrorsMapToTextFileCodes) {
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
        {ELOOP, ELOOP, "I/O error 40"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inOutCodeFromSystem(c.error), c.code) << c.error;
        EXPECT_STREQ(InOutError(inOutCodeFromSystem(c.error)).what(), c.text) << c.error;
    }
}

TEST(Errors, SystemTextIsTheSystemsOwn) {
    EXPECT_EQ(sysErrorMessage(ENOENT), "No such file or directory");
    EXPECT_STREQ(FileOpenError("/tmp/x.log", ENOENT).what(),
                 "Cannot open file \"/tmp/x.log\". No such file or directory");
    EXPECT_FALSE(sysErrorMessage(99999).empty());
    errno = EACCES;
    EXPECT_EQ(lastSystemError(), EACCES);
}

}  // namespace
}  // namespace tarvex
