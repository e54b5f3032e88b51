// The daily log and Save on a disk that fills up: a small tmpfs of its own (root only; skipped elsewhere).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/errors.h"
#include "records/daily_log.h"
#include "records/log_file.h"
#include "records/log_line.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A 1 MiB tmpfs mounted for the test and unmounted after it.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (::mount("tmpfs", dir().c_str(), "tmpfs", 0, "size=1m") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) {
            ::umount2(dir().c_str(), MNT_DETACH);
        }
    }

    std::string dir() const { return tmp_.str(); }

    // Fills every free block with a filler file; removing it frees the room again.
    void fill() {
        const std::string path = dir() + "/filler";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        for (std::size_t size = block.size(); size > 0; size /= 2) {
            while (::write(fd, block.data(), size) > 0) {
            }
        }
        ::close(fd);
    }
    void unfill() { std::filesystem::remove(dir() + "/filler"); }

private:
    testing::TempDir tmp_;
    bool mounted_ = false;
};

TEST_F(FullDisk, TheDailyLogHoldsOnlyWholeLinesAndGoesOnOnceThereIsRoomAgain) {
    const std::string appDir = dir() + "/";
    std::string logFileName;
    const LocalDateTime now{2024, 1, 5, 9, 0, 0, 0};
    const std::string name(90, 'n');
    const std::string line = "2?T?文件?修改?" + name + "\r\n";
    const auto append = [&] { appendToDailyLog(appDir, logFileName, now, line); };

    append();
    fill();
    // The file's last block has room for some lines; the line that crosses into a new block fails.
    int written = 1;
    std::string error;
    for (int i = 0; i < 100 && error.empty(); ++i) {
        try {
            append();
            ++written;
        } catch (const InOutError& e) {
            error = e.what();
        }
    }
    EXPECT_EQ(error, "Disk full: \"" + logFileName + "\"");
    std::string expected;
    for (int i = 0; i < written; ++i) {
        expected += line;
    }
    EXPECT_TRUE(readAll(logFileName) == expected) << "a failed line left part of itself in the file";

    unfill();
    append();
    EXPECT_TRUE(readAll(logFileName) == expected + line) << "the next line was glued to a cut one";
}

TEST_F(FullDisk, ASaveThatFillsTheDiskLeavesTheOldFileAsItWas) {
    const std::string path = dir() + "/saved.log";
    const std::string old(600 * 1024, 'o');
    {
        std::ofstream out(path, std::ios::binary);
        out << old;
    }
    RowStore rows;
    for (int i = 0; i < 6000; ++i) {
        rows.appendRow(0, "2024-01-05 09:03:07", "文件", "新建", std::string(80, 'a') + std::to_string(i));
    }
    try {
        saveLogFile(path, rows);
        ADD_FAILURE() << "the save did not fail";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.what(), "Disk full: \"" + path + "\"");
    }
    EXPECT_TRUE(readAll(path) == old) << "the old file was changed";
    // Nothing but the old file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    // With room, the save replaces it.
    RowStore few;
    few.appendRow(1, "t", "k", "a", "n");
    saveLogFile(path, few);
    EXPECT_EQ(readAll(path), "1?t?k?a?n\r\n");
}

}  // namespace
}  // namespace tarvex
