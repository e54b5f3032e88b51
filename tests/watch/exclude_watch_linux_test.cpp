// A watch that leaves folders out, on a real directory: a left-out folder costs no inotify watch (counted in
// /proc/self/fdinfo) and gives no row, while its neighbour does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "watch/watch_session.h"
#include "watch_test_host.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Changes;
using testing::create;
using testing::kNamesAndWrites;
using testing::TestHost;

// inotify watches held by this process: one "inotify wd:" line per watch in its descriptors' fdinfo.
int inotifyWatches() {
    int count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream in(fd.path());
        std::string line;
        while (std::getline(in, line)) {
            count += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
        }
    }
    return count;
}

// The watches a session holds beside those of its tree: the folders above the watched one are watched too, so
// that a rename of one of them is seen. Counted on an empty folder of the same depth.
int watchesAboveTheTree() {
    tarvex::testing::TempDir empty;
    TestHost host;
    WatchSession session{host};
    const int before = inotifyWatches();
    const StartResult r = session.start(empty.str(), kNamesAndWrites);
    EXPECT_TRUE(r.started()) << r.errorText;
    EXPECT_TRUE(host.pumpUntil(session, [&] { return host.snapshotBuilt.load(); }));
    const int above = inotifyWatches() - before - 1;
    session.stop();
    return above;
}

TEST(ExcludeWatch, ALeftOutFolderCostsNoWatchAndGivesNoRow) {
    const int above = watchesAboveTheTree();
    tarvex::testing::TempDir dir;
    fs::create_directories(dir.path() / "src");
    fs::create_directories(dir.path() / "node_modules" / "pad" / "lib");
    fs::create_directories(dir.path() / "src" / ".git" / "objects");
    TestHost host;
    {
        WatchSession session{host};
        session.setExclusions("node_modules;.git;*.tmp");
        const int before = inotifyWatches();
        const StartResult r = session.start(dir.str(), kNamesAndWrites);
        ASSERT_TRUE(r.started()) << r.errorText;
        ASSERT_TRUE(host.pumpUntil(session, [&] { return host.snapshotBuilt.load(); }));
        EXPECT_EQ(inotifyWatches() - before - above, 2);  // the watched folder and src

        create(dir.path() / "node_modules" / "pad" / "index.js");
        create(dir.path() / "src" / ".git" / "index");
        create(dir.path() / "src" / "a.tmp");
        create(dir.path() / "src" / "main.cpp");
        fs::create_directory(dir.path() / "src" / "lib");  // a new folder beside a left-out one: watched
        fs::create_directory(dir.path() / "lib");
        fs::create_directories(dir.path() / "lib" / ".git" / "refs");  // a new left-out folder: not watched
        create(dir.path() / "lib" / ".git" / "HEAD");
        create(dir.path() / "src" / "lib" / "util.cpp");
        fs::rename(dir.path() / "src" / "a.tmp", dir.path() / "src" / "a.txt");  // renamed in: added
        // A new folder is scanned as it is watched: what is made in it meanwhile may come before or after
        // the rows of other folders.
        Changes expected{{"ADDED", "src/main.cpp"},
                         {"ADDED", "src/lib"},
                         {"ADDED", "src/lib/util.cpp"},
                         {"ADDED", "lib"},
                         {"ADDED", "src/a.txt"}};
        std::sort(expected.begin(), expected.end());
        const auto sorted = [&] {
            Changes got = host.changes;
            std::sort(got.begin(), got.end());
            return got;
        };
        EXPECT_TRUE(host.pumpUntil(session, [&] { return sorted() == expected; }));
        host.pumpFor(session, 200ms);
        EXPECT_EQ(sorted(), expected);
        EXPECT_EQ(inotifyWatches() - before - above, 4);  // and src/lib and lib, not lib/.git
        session.stop();
    }
}

}  // namespace
}  // namespace tarvex::watch
