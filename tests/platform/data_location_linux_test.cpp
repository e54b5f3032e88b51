/*
 * Checks on Linux where settings and logs go. userFolders reads the XDG variables and HOME through
 * an injected lookup, and falls back to the password database. chooseDataLocation sends files to
 * those user folders only when the executable's own folder cannot be written. A fake environment
 * keeps the cases independent of the real process, and the read-only case needs an unprivileged
 * process, so under root the test forks and drops its privileges.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/data_location.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

// A name in the map gives its value and any other name gives nullopt, so each test states exactly
// which variables exist; the lambda owns the moved map for as long as the lookup lives.
EnvironmentLookup fakeEnvironment(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

TEST(UserFoldersLinux, XdgVariablesOrTheirDefaultsBelowHome) {
    const struct {
        std::map<std::string, std::string> env;
        std::string settingsDir, dataDir;
    } cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.config/QimTarvex/", "/home/u/.local/share/QimTarvex/"},
        {{{"HOME", "/home/u/"}}, "/home/u/.config/QimTarvex/", "/home/u/.local/share/QimTarvex/"},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data/"}},
         "/cfg/QimTarvex/",
         "/data/QimTarvex/"},
        // Empty and relative values count as unset.
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "rel/data"}},
         "/home/u/.config/QimTarvex/",
         "/home/u/.local/share/QimTarvex/"},
        // No usable home: the XDG variables still name the folders.
        {{{"HOME", "relative"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}},
         "/cfg/QimTarvex/",
         "/data/QimTarvex/"},
    };
    // Each case must match both folders; for example, HOME "/home/u/" with no XDG variables still
    // gives "/home/u/.config/QimTarvex/" without a doubled slash.
    for (const auto& c : cases) {
        const UserFolders got = userFolders(fakeEnvironment(c.env));
        EXPECT_EQ(got.settingsDir, c.settingsDir);
        EXPECT_EQ(got.dataDir, c.dataDir);
    }
}

TEST(UserFoldersLinux, WithoutHomeThePasswordDatabaseNamesIt) {
    const passwd* entry = ::getpwuid(::getuid());
    // The expected folders come from the real password entry, so the test is skipped when that
    // entry has no absolute home.
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') {
        GTEST_SKIP() << "this user has no home in the password database";
    }
    const std::string home = entry->pw_dir;
    // An empty environment has no HOME, so both folders must be derived from the password entry.
    const UserFolders got = userFolders(fakeEnvironment({}));
    EXPECT_EQ(got.settingsDir, joinPath(home, ".config/QimTarvex/"));
    EXPECT_EQ(got.dataDir, joinPath(home, ".local/share/QimTarvex/"));
}

TEST(DataLocationLinux, ReadOnlyFolderSendsSettingsAndLogsToTheUsersFolders) {
    testing::TempDir tmp;
    const std::string readOnly = tmp.str() + "/ro/";
    const std::string writable = tmp.str() + "/rw/";
    fs::create_directories(readOnly);
    fs::create_directories(writable);
    // The temporary root and the writable folder get full permissions, so only the read-only
    // folder's missing write bits decide the outcome.
    fs::permissions(tmp.path(), fs::perms::all);
    fs::permissions(writable, fs::perms::all);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const UserFolders user = userFolders(fakeEnvironment({{"HOME", "/home/u"}}));
    // The probe and both choices sit in one lambda so the same steps can run either in this
    // process or in the forked child.
    const auto decide = [&] {
        return std::pair(chooseDataLocation(readOnly, isWritableDirectory(readOnly), user),
                         chooseDataLocation(writable, isWritableDirectory(writable), user));
    };
    const DataLocation expectedReadOnly{"/home/u/.config/QimTarvex/", "/home/u/.local/share/QimTarvex/"};
    // For an ordinary user the write probe already fails on the read-only folder, so the result
    // can be checked directly.
    if (::geteuid() != 0) {
        const auto [fromReadOnly, fromWritable] = decide();
        EXPECT_EQ(fromReadOnly, expectedReadOnly);
        EXPECT_EQ(fromWritable, DataLocation::beside(writable));
        return;
    }
    // Root passes permission bits: decide as an ordinary user in a child process.
    const pid_t child = ::fork();
    // fork gives a negative value when no child could be made.
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed before the user, because once the user id is no longer root the
        // process may no longer change its group; exit code 2 marks a failed switch.
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        if (!dropped) {
            ::_exit(2);
        }
        const auto [fromReadOnly, fromWritable] = decide();
        ::_exit(fromReadOnly == expectedReadOnly && fromWritable == DataLocation::beside(writable) ? 0 : 1);
    }
    int status = 0;
    // Exit code 0 means both choices matched, 1 means a mismatch, and 2 means the switch failed,
    // which becomes a skip.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "cannot act as an unprivileged user here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an ordinary user's read-only folder did not send the files home";
}

}  // namespace
}  // namespace tarvex
