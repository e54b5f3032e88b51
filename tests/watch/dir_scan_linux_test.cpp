// Listing a folder for its names and kinds, as the watches of a tree are added: the one directory lister.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "watch/fs/dir_scan.h"
#include "watch/linux/watch_fs_linux.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;

// Names and kinds; a link is never a folder, also one to a folder.
TEST(DirScanLinuxTest, KindsWithoutFollowingLinks) {
    tarvex::testing::TempDir dir;
    dir.write("file.txt", "x");
    fs::create_directories(dir.path() / "sub/deeper");
    fs::create_directory_symlink(dir.path() / "sub", dir.path() / "link");
    const std::map<std::string, bool> expected = {{"file.txt", false}, {"sub", true}, {"link", false}};

    DirLister lister;
    const Status opened = lister.openRoot(dir.str());
    ASSERT_TRUE(opened) << opened.error().text;
    std::map<std::string, bool> found;
    EXPECT_TRUE(lister.listKinds([&](const ListedEntry& e) { found[std::string(e.name)] = e.state.isDir; }));
    EXPECT_EQ(found, expected);

    InotifyFs inotifyFs(-1);  // listing needs no inotify instance
    std::vector<DirEntry> entries;
    ASSERT_TRUE(inotifyFs.list(dir.str(), entries));
    std::map<std::string, bool> listed;
    for (const DirEntry& e : entries) {
        listed[e.name] = e.isDir;
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(countDirectories(dir.str()), 3u);  // the root, sub and sub/deeper; not through the link

    const Status missing = inotifyFs.list(dir.str() + "/missing", entries);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

// Stop ends a listing of a large folder at its next look at the flag: nothing of it is kept.
TEST(DirScanLinuxTest, ACancelledListingFails) {
    tarvex::testing::TempDir dir;
    for (std::size_t i = 0; i < kListCancelEvery + 10; ++i) {
        std::ofstream{dir.path() / std::to_string(i)};
    }
    const std::atomic<bool> cancel{true};
    InotifyFs inotifyFs(-1, &cancel);
    std::vector<DirEntry> entries;
    const Status listed = inotifyFs.list(dir.str(), entries);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().code, ECANCELED);
    EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace tarvex::watch
