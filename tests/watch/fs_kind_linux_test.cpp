// The file system detection on real mounts: a FUSE folder (bindfs) as the watched folder and inside the tree.
#include <gtest/gtest.h>

#include <filesystem>

#include "bindfs_mount.h"
#include "support/temp_dir.h"
#include "watch/fs/fs_kind.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;

TEST(FsKindLinuxTest, ALocalTreeIsNotPolled) {
    tarvex::testing::TempDir dir;
    fs::create_directories(dir.path() / "a/b");
    EXPECT_TRUE(findPolledFolders(dir.str(), true).empty());
}

TEST(FsKindLinuxTest, AFuseFolderIsPolledAsTheWatchedFolderAndInsideTheTree) {
    const std::string why = tarvex::testing::BindfsMount::unavailable();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    tarvex::testing::TempDir dir;
    fs::create_directories(dir.path() / "under");
    fs::create_directories(dir.path() / "tree/sub/mnt");
    const std::string mnt = (dir.path() / "tree/sub/mnt").string();
    tarvex::testing::BindfsMount mount((dir.path() / "under").string(), mnt);
    ASSERT_TRUE(mount.mounted());

    const std::vector<PolledFolder> inTree = findPolledFolders(dir.str() + "/tree", true);
    ASSERT_EQ(inTree.size(), 1u);
    EXPECT_EQ(inTree[0].relDir, "sub/mnt");
    EXPECT_EQ(inTree[0].type.rfind("fuse", 0), 0u) << inTree[0].type;
    EXPECT_TRUE(findPolledFolders(dir.str() + "/tree", false).empty());

    // Through a path with a link and a doubled separator, as a user may give it.
    fs::create_directory_symlink(dir.path() / "tree/sub", dir.path() / "link");
    const std::vector<PolledFolder> root = findPolledFolders(dir.str() + "/link//mnt", false);
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].relDir, "");

    // A share whose daemon is gone still counts as one to poll.
    mount.kill();
    EXPECT_EQ(findPolledFolders(mnt, true).size(), 1u);
}

}  // namespace
}  // namespace tarvex::watch
