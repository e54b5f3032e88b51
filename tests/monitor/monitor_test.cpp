// The monitor as both faces use it: its options made from Tarvex.ini, and a watch that records the rows those
// options ask for, tells its own rows to the observer, and leaves out what Tarvex.ini leaves out.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/monitor.h"
#include "platform/paths.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

using testing::TempDir;

// A face of its own: serves the monitor on the test's thread whenever told to, and keeps what it hears.
class TestFace : public MonitorObserver {
public:
    void wake() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
        changed_.notify_one();
    }
    void pictureProgress(std::size_t, std::size_t, bool finished) override {
        if (finished) {
            const std::lock_guard<std::mutex> lock(mutex_);
            pictureTaken_ = true;
            changed_.notify_one();
        }
    }
    void noticeRecorded(const watch::Change& c, const std::string&) override { notices.push_back(c); }
    void error(const std::string& text) override { errors.push_back(text); }

    // Serves the monitor until `done` holds (true) or ten seconds pass (false).
    bool serveUntil(Monitor& monitor, const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!changed_.wait_until(lock, until, [this] { return woken_; })) {
                    return done();
                }
                woken_ = false;
            }
            monitor.serve();
        }
        return true;
    }
    bool waitForPicture() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return pictureTaken_; });
    }

    std::vector<watch::Change> notices;
    std::vector<std::string> errors;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    bool pictureTaken_ = false;
};

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything in the Log folder, the daily logs and the JSON Lines together.
std::string logs(const TempDir& home) {
    std::string all;
    if (std::filesystem::exists(home.path() / "Log")) {
        for (const auto& e : std::filesystem::directory_iterator(home.path() / "Log")) {
            all += readAll(e.path());
        }
    }
    return all;
}

TEST(MonitorOptions, FromTarvexIniWithItsDefaults) {
    TempDir dir;
    dir.write("Tarvex.ini", "[Tarvex]\r\nDir=/srv/drop\r\n[Filter]\r\nExclude=*.tmp;build\r\n");
    const MonitorOptions o =
        monitorOptions(LoadSettings((dir.path() / "Tarvex.ini").string()), "/var/log/x/");
    EXPECT_EQ(o.dir, "/srv/drop");
    EXPECT_EQ(o.exclude, "*.tmp;build");
    EXPECT_EQ(o.logHome, "/var/log/x/");
    // As the window shows them when nothing is remembered: file names and last write, the whole tree, the
    // daily log; no JSON Lines, no makers.
    EXPECT_TRUE(o.events.fileName);
    EXPECT_TRUE(o.events.lastWrite);
    EXPECT_FALSE(o.events.dirName);
    EXPECT_TRUE(o.subtree);
    EXPECT_TRUE(o.dailyLog);
    EXPECT_FALSE(o.jsonLines);
    EXPECT_FALSE(o.who);

    dir.write("Tarvex.ini", "[Event]\r\nSJ1=0\r\nSJ3=1\r\nSJ9=0\r\n[Set]\r\nautosave=0\r\njsonlines=1\r\n");
    const MonitorOptions p = monitorOptions(LoadSettings((dir.path() / "Tarvex.ini").string()), "");
    EXPECT_FALSE(p.events.fileName);
    EXPECT_TRUE(p.events.dirName);
    EXPECT_FALSE(p.subtree);
    EXPECT_FALSE(p.dailyLog);
    EXPECT_TRUE(p.jsonLines);
}

TEST(Monitor, RecordsWhatTheOptionsAskAndLeavesOutTheExcludedNames) {
    TempDir watched;
    TempDir home;
    TestFace face;
    Monitor monitor(face);
    MonitorOptions o;
    o.dir = watched.str();
    o.events.fileName = true;
    o.events.dirName = true;
    o.exclude = "*.tmp;cache";
    o.logHome = home.str() + kPathSeparator;
    o.jsonLines = true;
    ASSERT_TRUE(monitor.start(o).started());
    ASSERT_TRUE(face.waitForPicture());

    watched.write("a.tmp", "x");
    watched.write("cache/inner.txt", "x");
    watched.write("sub/deep.txt", "x");  // the subtree is watched by default
    watched.write("last.txt", "x");
    ASSERT_TRUE(face.serveUntil(monitor, [&] { return logs(home).find("last.txt") != std::string::npos; }));
    monitor.stop();
    const std::string all = logs(home);
    EXPECT_NE(all.find("deep.txt"), std::string::npos);
    EXPECT_NE(all.find(R"("name":"last.txt")"), std::string::npos);  // JSON Lines too
    EXPECT_EQ(all.find("a.tmp"), std::string::npos);
    EXPECT_EQ(all.find("inner.txt"), std::string::npos);
    EXPECT_EQ(all.find("cache"), std::string::npos);
    EXPECT_TRUE(face.errors.empty());
    EXPECT_FALSE(monitor.running());
}

#ifndef _WIN32
// (Windows holds a watched folder open: it cannot be removed while watched.)
TEST(Monitor, TellsItsOwnRowsToTheFace) {
    TempDir parent;
    const std::filesystem::path watched = parent.path() / "w";
    std::filesystem::create_directory(watched);
    TempDir home;
    TestFace face;
    Monitor monitor(face);
    MonitorOptions o;
    o.dir = watched.string();
    o.logHome = home.str() + kPathSeparator;
    ASSERT_TRUE(monitor.start(o).started());
    ASSERT_TRUE(face.waitForPicture());
    std::filesystem::remove_all(watched);
    ASSERT_TRUE(face.serveUntil(monitor, [&] { return !face.notices.empty(); }));
    EXPECT_EQ(face.notices.front().action, watch::kActionChangesLost);
    EXPECT_EQ(face.notices.front().reason, watch::LossReason::kRootGone);
    monitor.stop();
}
#endif

TEST(Monitor, AFolderThatCannotBeWatchedIsSaidAndNothingRuns) {
    TempDir home;
    TestFace face;
    Monitor monitor(face);
    MonitorOptions o;
    o.dir = (home.path() / "missing").string();
    o.logHome = home.str() + kPathSeparator;
    const watch::StartResult r = monitor.start(o);
    EXPECT_FALSE(r.started());
    EXPECT_FALSE(r.errorText.empty());
    EXPECT_FALSE(monitor.running());
}

}  // namespace
}  // namespace tarvex
