// The watched folder is the one the path names, on a real inotify instance: a folder above renamed, a link
// replaced, something mounted over it; and folders left unwatched for the watch limit watched once a watch is
// free. Events are read right after each step (the kernel queues them at once), translated, and checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/unique_fd.h"
#include "support/temp_dir.h"
#include "watch/linux/inotify_translator_linux.h"
#include "watch/notify_filter.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;

class WatchedPathTest : public ::testing::Test {
protected:
    tarvex::testing::TempDir dir;
    UniqueFd fd{inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    InotifyFs inotifyFs{fd.get()};
    std::unique_ptr<InotifyTranslator> t;

    void start(const fs::path& path, std::size_t maxWatches = 0) {
        t = std::make_unique<InotifyTranslator>(inotifyFs, path.string(), 100000, maxWatches);
        const Status armed = t->arm(kNotifyFileName | kNotifyDirName, true);
        ASSERT_TRUE(armed) << armed.error().code;
    }
    // Translates what the kernel holds, then returns the records: "+name", "-name", "LOST name" (the reason's
    // number after it), "RESUMED name".
    std::vector<std::string> take() {
        std::vector<char> buf(64 * 1024);
        for (;;) {
            const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
            if (n <= 0) {
                break;
            }
            forEachInotifyEvent(buf.data(), static_cast<std::size_t>(n),
                                [&](const InotifyEvent& ev) { t->handle(ev); });
        }
        t->flushMove();
        std::vector<std::string> out;
        for (const Change& p : t->queue()) {
            switch (p.action) {
                case kActionAdded:
                    out.push_back("+" + p.name);
                    break;
                case kActionRemoved:
                    out.push_back("-" + p.name);
                    break;
                case kActionChangesLost:
                    out.push_back("LOST " + p.name + " " + std::to_string(static_cast<int>(p.reason)));
                    break;
                case kActionWatchResumed:
                    out.push_back("RESUMED " + p.name);
                    break;
                default:
                    out.push_back(std::to_string(p.action) + " " + p.name);
            }
        }
        t->queue().clear();
        return out;
    }
    void touch(const fs::path& p) { std::ofstream{p}; }
    static std::string gone() { return "LOST  " + std::to_string(static_cast<int>(LossReason::kRootGone)); }
};

TEST_F(WatchedPathTest, AFolderAboveRenamedAwayAndMadeAgain) {
    fs::create_directories(dir.path() / "p/w/sub");
    start(dir.path() / "p/w");
    fs::rename(dir.path() / "p", dir.path() / "p2");
    touch(dir.path() / "p2/w/moved-away");  // no longer at the watched path: not the watched folder's
    EXPECT_EQ(take(), (std::vector<std::string>{gone()}));
    EXPECT_TRUE(t->rootGone());

    fs::create_directories(dir.path() / "p/w");
    EXPECT_TRUE(t->tryReattach());
    touch(dir.path() / "p2/w/sub/old");
    touch(dir.path() / "p/w/new");
    EXPECT_EQ(take(), (std::vector<std::string>{"RESUMED ", "+new"}));
}

TEST_F(WatchedPathTest, ALinkGivenAsThePathIsFollowedAndItsReplacementIsAnotherFolder) {
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "b");
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "link");
    start(dir.path() / "link");
    touch(dir.path() / "a/first");
    EXPECT_EQ(take(), (std::vector<std::string>{"+first"}));

    // Swapped as `ln -sfn` does: a new link renamed over the old one.
    fs::create_directory_symlink(dir.path() / "b", dir.path() / "link.new");
    fs::rename(dir.path() / "link.new", dir.path() / "link");
    EXPECT_EQ(take(), (std::vector<std::string>{gone(), "RESUMED "}));
    touch(dir.path() / "a/not-watched-any-more");
    touch(dir.path() / "b/second");
    EXPECT_EQ(take(), (std::vector<std::string>{"+second"}));

    // The link replaced by a real folder.
    fs::remove(dir.path() / "link");
    EXPECT_EQ(take(), (std::vector<std::string>{gone()}));
    fs::create_directory(dir.path() / "link");
    EXPECT_TRUE(t->tryReattach());
    touch(dir.path() / "b/third");
    touch(dir.path() / "link/fourth");
    EXPECT_EQ(take(), (std::vector<std::string>{"RESUMED ", "+fourth"}));
}

TEST_F(WatchedPathTest, SomethingMountedOverTheFolderUnmountedAndMountedAgain) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting needs root";
    }
    const fs::path w = dir.path() / "w";
    fs::create_directories(w);
    start(w);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(::mount("tmpfs", w.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        // A mount tells inotify nothing: the periodic check finds it.
        EXPECT_TRUE(t->checkRootPath());
        touch(w / ("on-tmpfs-" + std::to_string(round)));
        EXPECT_EQ(take(),
                  (std::vector<std::string>{gone(), "RESUMED ", "+on-tmpfs-" + std::to_string(round)}));
        ASSERT_EQ(::umount(w.c_str()), 0);
        EXPECT_EQ(take(), (std::vector<std::string>{gone()}));
        EXPECT_TRUE(t->tryReattach());
        touch(w / ("below-" + std::to_string(round)));
        EXPECT_EQ(take(), (std::vector<std::string>{"RESUMED ", "+below-" + std::to_string(round)}));
    }
}

TEST_F(WatchedPathTest, FoldersLeftForTheWatchLimitAreWatchedWhenAWatchIsFree) {
    fs::create_directories(dir.path() / "w");
    start(dir.path() / "w", 2);  // the root and one folder
    fs::create_directory(dir.path() / "w/a");
    fs::create_directory(dir.path() / "w/b");
    fs::create_directory(dir.path() / "w/c");
    const std::string limit = std::to_string(static_cast<int>(LossReason::kWatchLimit));
    EXPECT_EQ(take(), (std::vector<std::string>{"+a", "+b", "LOST b " + limit, "+c", "LOST c " + limit}));
    EXPECT_FALSE(t->retryLimited());  // nothing freed yet: tried, and quietly still waiting
    EXPECT_TRUE(take().empty());

    fs::remove(dir.path() / "w/a");  // its watch is freed: one of the two waiting gets it
    std::vector<std::string> freed = take();
    std::sort(freed.begin(), freed.end());
    ASSERT_EQ(freed.size(), 2u);
    EXPECT_EQ(freed[0], "-a");
    EXPECT_TRUE(freed[1] == "RESUMED b" || freed[1] == "RESUMED c") << freed[1];
    const std::string watched = freed[1].substr(8);
    touch(dir.path() / "w" / watched / "inside");
    EXPECT_EQ(take(), (std::vector<std::string>{"+" + watched + "/inside"}));
}

}  // namespace
}  // namespace tarvex::watch
