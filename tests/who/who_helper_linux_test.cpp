// The attribution helper as root on a tmpfs of its own: changes made by a shell script running as nobody and
// by python3 running as daemon (both alive until then) are named with the right program and user, and each
// row the watch would make for them is named by the matcher. A folder the calling user may not read is
// refused, and changes in a folder inside that the user may not list are not told. Skipped when not root,
// when a tmpfs cannot be mounted, or when the kernel has no fanotify with these reports.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"
#include "watch/bindfs_mount.h"
#include "watch/change.h"
#include "who/attribution.h"
#include "who/who_link.h"

namespace tarvex::watch {
namespace {

using namespace std::chrono_literals;

class WhoHelper : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "the helper needs root";
        }
        if (!getpwnam("nobody") || !getpwnam("daemon") || std::system("command -v runuser >/dev/null") != 0) {
            GTEST_SKIP() << "needs the users nobody and daemon and runuser";
        }
        root_ = temp_.path() / "mnt";
        std::filesystem::create_directory(root_);
        if (mount("tmpfs", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0777") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        }
        mounted_ = true;
        // Every user may reach the mount point.
        std::filesystem::permissions(temp_.path(), std::filesystem::perms::all);
        setenv("TARVEX_WHO_HELPER", TARVEX_WHO_HELPER_PATH, 1);
        unsetenv("PKEXEC_UID");
    }
    void TearDown() override {
        if (mounted_) {
            umount2(root_.c_str(), MNT_DETACH);
        }
        unsetenv("PKEXEC_UID");
    }

    // Waits until the link's state is no longer "starting".
    static WhoState settled(WhoLink& link) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (link.state().kind == WhoState::kStarting && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        return link.state();
    }

    testing::TempDir temp_;
    std::filesystem::path root_;
    bool mounted_ = false;
};

TEST_F(WhoHelper, NamesTheProgramAndUserOfEachChange) {
    // A folder that existed before the helper: its deletion is placed by the walk at start.
    std::filesystem::create_directories(root_ / "old" / "deep");
    std::filesystem::permissions(root_ / "old", std::filesystem::perms::all);
    std::filesystem::permissions(root_ / "old" / "deep", std::filesystem::perms::all);
    WhoLink link(root_.string(), nullptr);
    const WhoState state = settled(link);
    if (state.kind == WhoState::kUnsupported || state.kind == WhoState::kUnavailable) {
        GTEST_SKIP() << "fanotify with directory handles and pidfds is not available: " << state.text;
    }
    ASSERT_EQ(state.kind, WhoState::kRunning) << state.text;
    EXPECT_EQ(state.folders, 3u);

    // The shell and python3 wait on their input, held open here until every row is named: each is still
    // alive when its changes are read, as a long-lived writer is.
    const std::string dir = root_.string();
    FILE* shell = popen(("runuser -u nobody -- sh -c 'cd " + dir +
                         " && echo a > f1 && mkdir d1 && mv f1 d1/f2 && rm d1/f2 && rm -rf old && read x'")
                            .c_str(),
                        "w");
    ASSERT_TRUE(shell);
    FILE* python = popen(("runuser -u daemon -- /usr/bin/python3 -c \"import sys; open('" + dir +
                          "/p.txt', 'w').write('x'); sys.stdin.read()\"")
                             .c_str(),
                         "w");
    ASSERT_TRUE(python);

    // The rows the watch makes for this work, and who must be named for each. A program that ends at once
    // (mv, rm, mkdir) may have ended before the helper read its change: then nothing may be named (the pid
    // and pidfd lead nowhere), but never someone else. The shell and python3 live on until named.
    struct Expected {
        const char* path;
        ChangeAction action;
        const char* program;  // the start of the name: python3 may call itself python3.11
        const char* user;
        bool shortLived;
    };
    const Expected expected[] = {
        {"f1", kActionAdded, "sh", "nobody", false},
        {"f1", kActionModified, "sh", "nobody", false},
        {"d1", kActionAdded, "mkdir", "nobody", true},
        {"f1", kActionRenamedOldName, "mv", "nobody", true},
        {"d1/f2", kActionRenamedNewName, "mv", "nobody", true},
        {"d1/f2", kActionRemoved, "rm", "nobody", true},
        {"old/deep", kActionRemoved, "rm", "nobody", true},
        {"old", kActionRemoved, "rm", "nobody", true},
        {"p.txt", kActionAdded, "python", "daemon", false},
        {"p.txt", kActionModified, "python", "daemon", false},
    };
    AttributionMatcher matcher(60000);
    std::vector<Maker> named(std::size(expected));
    std::vector<bool> done(std::size(expected), false);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        Maker m;
        EXPECT_FALSE(matcher.rowAdded(i, expected[i].path, expected[i].action, 0, m));
    }
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (matcher.waiting() > 0 && std::chrono::steady_clock::now() < until) {
        for (const WhoLine& record : link.take()) {
            for (const auto& n : matcher.recordArrived(record, 0)) {
                named[n.key] = n.maker;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    std::fputs("done\n", shell);
    EXPECT_EQ(pclose(shell), 0);
    pclose(python);
    EXPECT_EQ(matcher.waiting(), 0u) << "every row has its record";
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].path);
        if (expected[i].shortLived && !named[i].known()) {
            continue;
        }
        EXPECT_EQ(named[i].program.rfind(expected[i].program, 0), 0u) << named[i].text();
        EXPECT_EQ(named[i].user, expected[i].user) << named[i].text();
        EXPECT_GT(named[i].pid, 0);
    }
}

TEST_F(WhoHelper, RefusesAFolderTheCallingUserMayNotRead) {
    std::filesystem::create_directory(root_ / "private");
    std::filesystem::permissions(root_ / "private", std::filesystem::perms::owner_all);
    setenv("PKEXEC_UID", std::to_string(getpwnam("nobody")->pw_uid).c_str(), 1);
    WhoLink link((root_ / "private").string(), nullptr);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (link.state().kind != WhoState::kDenied && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    const WhoState state = link.state();
    EXPECT_EQ(state.kind, WhoState::kDenied);
    EXPECT_NE(state.text.find("may not read"), std::string::npos) << state.text;
    EXPECT_TRUE(link.take().empty());
}

// The helper works for nobody, who may list the watched folder but not a root-only folder inside it (nor a
// folder below that one, open as it is): changes there are not told, changes beside it are. Once the
// folder is opened up, its changes are told at once (its attribute change is seen, no waiting on the cache),
// and that change itself is told under the folder's path.
TEST_F(WhoHelper, TellsNothingFromFoldersTheCallingUserMayNotList) {
    namespace fs = std::filesystem;
    fs::create_directories(root_ / "secret" / "inner");
    fs::create_directory(root_ / "open");
    fs::permissions(root_ / "secret", fs::perms::owner_all);
    fs::permissions(root_ / "secret" / "inner", fs::perms::all);
    fs::permissions(root_ / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    setenv("PKEXEC_UID", std::to_string(getpwnam("nobody")->pw_uid).c_str(), 1);
    WhoLink link(root_.string(), nullptr);
    const WhoState state = settled(link);
    if (state.kind == WhoState::kUnsupported || state.kind == WhoState::kUnavailable) {
        GTEST_SKIP() << "fanotify with directory handles and pidfds is not available: " << state.text;
    }
    ASSERT_EQ(state.kind, WhoState::kRunning) << state.text;

    // Records come in the order of the changes: once `last` is told, every change before it has been seen.
    const auto told = [&](const std::string& last) {
        std::vector<std::string> paths;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::find(paths.begin(), paths.end(), last) == paths.end() &&
               std::chrono::steady_clock::now() < until) {
            for (const WhoLine& record : link.take()) {
                paths.push_back(record.path);
            }
            std::this_thread::sleep_for(10ms);
        }
        return paths;
    };
    std::ofstream(root_ / "secret" / "s.txt") << "x";
    std::ofstream(root_ / "secret" / "inner" / "i.txt") << "x";
    fs::create_directory(root_ / "secret" / "made");
    std::ofstream(root_ / "open" / "o.txt") << "x";
    std::ofstream(root_ / "beside.txt") << "x";
    const std::vector<std::string> first = told("beside.txt");
    EXPECT_NE(std::find(first.begin(), first.end(), "open/o.txt"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "beside.txt"), first.end());
    for (const std::string& path : first) {
        EXPECT_NE(path.rfind("secret/", 0), 0u) << path << " was told";
    }

    fs::permissions(root_ / "secret", fs::perms::all);
    std::ofstream(root_ / "secret" / "now.txt") << "x";
    const std::vector<std::string> second = told("secret/now.txt");
    EXPECT_NE(std::find(second.begin(), second.end(), "secret"), second.end()) << "the folder's own change";
    EXPECT_NE(std::find(second.begin(), second.end(), "secret/now.txt"), second.end());
}

// FUSE has no file handles for fanotify (ENODEV): the column stays empty and the window says why.
TEST_F(WhoHelper, SaysWhenTheFileSystemDoesNotReportMakers) {
    if (const std::string why = testing::BindfsMount::unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::filesystem::create_directories(root_ / "under");
    std::filesystem::create_directories(root_ / "fuse");
    testing::BindfsMount fuse((root_ / "under").string(), (root_ / "fuse").string());
    ASSERT_TRUE(fuse.mounted());
    WhoLink link((root_ / "fuse").string(), nullptr);
    const WhoState state = settled(link);
    EXPECT_EQ(state.kind, WhoState::kUnsupported) << state.text;
    EXPECT_EQ(state.error, ENODEV);
}

}  // namespace
}  // namespace tarvex::watch
