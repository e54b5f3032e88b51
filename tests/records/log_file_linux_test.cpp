// Open of what is not a log file: it is refused at once instead of blocking or filling memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/errors.h"
#include "records/log_file.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

TEST(LogFileLinux, PipesAndDevicesAreRefusedAtOnce) {
    testing::TempDir tmp;
    const std::string fifo = tmp.str() + "/fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string zero = tmp.str() + "/zero.log";
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& path : {fifo, zero}) {
        RowStore rows;
        try {
            openLogFile(path, rows);  // a pipe without a writer would block here for good
            ADD_FAILURE() << path;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), path + " is not a regular file");
        }
        EXPECT_EQ(rows.size(), 0u);
    }
}

// A huge sparse file whose text ends after its first line: reading stops at the first zero byte, so neither
// time nor memory follows the file's size.
TEST(LogFileLinux, ReadingStopsAtTheFirstZeroByteOfAHugeFile) {
    testing::TempDir tmp;
    const std::string path = tmp.write("sparse.log", "1?t?k?a?name\r\n").string();
    ASSERT_EQ(::truncate(path.c_str(), off_t{4} << 30), 0);
    RowStore rows;
    openLogFile(path, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.text(0, kNameText), "name");
}

}  // namespace
}  // namespace tarvex
