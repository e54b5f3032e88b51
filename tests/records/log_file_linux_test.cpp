// Open of what is not a log file: it is refused at once instead of blocking or filling memory. Save where
// the folder or a link stands in the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `body` as an ordinary user: as root (whom permission bits do not stop) in a child process that has
// given up root, otherwise right here. Nothing when root cannot be given up here.
std::optional<bool> runAsOrdinaryUser(const std::function<bool()>& body) {
    if (::geteuid() != 0) {
        return body();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) {
        return std::nullopt;
    }
    return WEXITSTATUS(status) == 0;
}

// A file the user may write in a folder the user may not: no temporary can go beside it, so Save writes the
// file in place rather than fail.
TEST(LogFileLinux, SaveWritesInPlaceWhereTheFolderRefusesATemporary) {
    testing::TempDir tmp;
    namespace fs = std::filesystem;
    fs::permissions(tmp.path(), fs::perms::all);
    const std::string folder = tmp.str() + "/ro";
    fs::create_directory(folder);
    const std::string path = folder + "/saved.log";
    { std::ofstream(path, std::ios::binary) << "old contents, longer than the new ones\r\n"; }
    fs::permissions(
        path, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    RowStore rows;
    rows.appendRow(0, "t", "文件", "新建", "a.txt");
    const auto saved = runAsOrdinaryUser([&] {
        try {
            saveLogFile(path, rows);
        } catch (const Error&) {
            return false;
        }
        return true;
    });
    if (!saved) {
        GTEST_SKIP() << "cannot act as an ordinary user here";
    }
    EXPECT_TRUE(*saved);
    EXPECT_EQ(readAll(path), "0?t?文件?新建?a.txt\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // Neither the folder nor the file may be written: refused, naming the file, and the file stays.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto refused = runAsOrdinaryUser([&] {
        try {
            saveLogFile(path, rows);
        } catch (const InOutError& e) {
            return std::string(e.what()) == "File access denied: \"" + path + "\"";
        }
        return false;
    });
    EXPECT_TRUE(refused.value_or(false));
    EXPECT_EQ(readAll(path), "0?t?文件?新建?a.txt\r\n");
}

// Save through a symbolic link writes the path it names: a link to a file replaces that file, a dangling
// link makes it; the link stays a link either way.
TEST(LogFileLinux, SaveThroughALinkWritesWhereItPoints) {
    testing::TempDir tmp;
    RowStore rows;
    rows.appendRow(2, "t", "文件", "修改", "b.txt");
    const std::string line = "2?t?文件?修改?b.txt\r\n";
    for (const bool dangling : {false, true}) {
        const std::string target = tmp.str() + (dangling ? "/sub/missing.log" : "/existing.log");
        const std::string link = tmp.str() + (dangling ? "/dangling.log" : "/link.log");
        std::filesystem::create_directories(tmp.path() / "sub");
        if (!dangling) {
            std::ofstream(target, std::ios::binary) << "old\r\n";
        }
        // Relative, as links usually are: resolved against the link's own folder.
        const std::string relative = target.substr(tmp.str().size() + 1);
        ASSERT_EQ(::symlink(relative.c_str(), link.c_str()), 0);
        saveLogFile(link, rows);
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
        EXPECT_EQ(readAll(target), line) << target;
    }
}

}  // namespace
}  // namespace tarvex
