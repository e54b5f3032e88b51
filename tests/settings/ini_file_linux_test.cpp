/*
 * Checks on Linux that an IniFile write is refused by a read-only file or a read-only folder, and
 * that a write through a symbolic link lands in the target. A refused write must throw
 * IniWriteError naming the path and leave the folder as it was. A write through the link must keep
 * both the link and the target's permission bits. Permission checks do not bind root, so those
 * tests run their body through runAsOrdinaryUser.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/errors.h"
#include "settings/ini_file.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// When the test runs as root, this is the user and group id that the forked child takes on. It is
// also the id the read-only file is handed to.
constexpr uid_t kNobody = 65534;

// Runs `body` as an ordinary user: as root (where permission bits do not stop writes) in a child process that
// has given up root, otherwise right here. The result is what `body` returned.
bool runAsOrdinaryUser(const std::function<bool()>& body) {
    if (::geteuid() != 0) {
        return body();
    }
    // The group has to be dropped before the user, because once the process is no longer root,
    // setgid would fail.
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit leaves the child without running exit handlers or flushing stdio buffers it shares
        // with the parent.
        const bool ok = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && body();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that is killed by a signal, or that exits with a nonzero status, counts as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(IniWriteLinux, ReadOnlyFileRefusedEvenInWritableFolder) {
    TempDir dir;
    const auto path = dir.write("Tarvex.ini", "[Set]\r\nremeberset=1\r\n");
    // The folder lets anybody create and rename files: only the file's own bits say no.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (::geteuid() == 0) {
        // As root, the file's owner becomes the id the child will run as, so the child meets the
        // file as its owner, with only read bits.
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }

    const bool refusedWithPath = runAsOrdinaryUser([&] {
        IniFile ini(path.string());
        try {
            ini.writeBool("Set", "remeberset", false);
        } catch (const IniWriteError& e) {
            // The message must be exactly this text with the full path, not merely any
            // IniWriteError.
            return std::string(e.what()) == "Unable to write to " + path.string();
        }
        return false;
    });
    EXPECT_TRUE(refusedWithPath);
    EXPECT_EQ(dir.read("Tarvex.ini"), "[Set]\r\nremeberset=1\r\n");
    // A single entry in the folder means the refused write left no scratch or renamed file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(IniWriteLinux, ReadOnlyFolderRefusesNewFile) {
    TempDir dir;
    fs::create_directory(dir.path() / "ro");
    fs::permissions(dir.path(), fs::perms::all);
    // The folder can be read and entered but not written, so no file can be created in it.
    fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
    const auto path = (dir.path() / "ro" / "Tarvex.ini").string();
    EXPECT_TRUE(runAsOrdinaryUser([&] {
        IniFile ini(path);
        try {
            ini.writeBool("Set", "remeberset", true);
        } catch (const IniWriteError&) {
            return true;
        }
        return false;
    }));
    EXPECT_FALSE(fs::exists(path));
}

TEST(IniWriteLinux, KeepsModeAndWritesThroughSymbolicLink) {
    TempDir dir;
    const auto target = dir.write("real.ini", "[Set]\nA=1\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(target, dir.path() / "Tarvex.ini");

    IniFile ini((dir.path() / "Tarvex.ini").string());
    ini.writeString("Set", "A", "2");

    EXPECT_TRUE(fs::is_symlink(dir.path() / "Tarvex.ini"));
    EXPECT_EQ(dir.read("real.ini"), "[Set]\nA=2\n");
    // The target had mode 0640 before the write and must still have it after.
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace tarvex
