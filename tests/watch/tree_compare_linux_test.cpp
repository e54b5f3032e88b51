// The comparison that trusts a directory's unchanged last write time: it spares the listing, and never hides
// an entry added or removed in the time step of a listing or told by an event.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.h"
#include "watch/snapshot/tree_snapshot.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> show(const std::vector<Difference>& diffs) {
    std::vector<std::string> out;
    for (const Difference& d : diffs) {
        const char kind = d.kind == DiffKind::Added ? '+' : d.kind == DiffKind::Removed ? '-' : '*';
        out.push_back(std::string(1, kind) + (d.isDir ? "d " : "f ") + d.relPath);
    }
    return out;
}

class TreeCompareTest : public ::testing::Test {
protected:
    tarvex::testing::TempDir dir;
    TreeSnapshot snap;
    ScanControl trustAtOnce;

    void SetUp() override {
        trustAtOnce.mtimeSettle = 0ns;
        dir.write("a/x", "1");
        dir.write("a/y", "22");
        dir.write("a/b/z", "333");
        dir.write("top", "4");
        snap.scan(dir.str(), true, trustAtOnce);
    }
    std::vector<std::string> compare(const ScanControl& control) {
        return show(snap.rescan(dir.str(), "", true, control));
    }
    // Changes the folder's content and leaves its last write time as it was, as a change within the time
    // step of the listing does.
    template <typename Change>
    void keepingTime(const std::string& folder, Change change) {
        const auto stamp = fs::last_write_time(dir.path() / folder);
        change();
        fs::last_write_time(dir.path() / folder, stamp);
    }
};

TEST_F(TreeCompareTest, AnUnchangedTreeIsComparedWithoutListingAndWritesAreStillSeen) {
    EXPECT_TRUE(compare(trustAtOnce).empty());
    EXPECT_EQ(snap.lastStats().dirsTrusted, snap.lastStats().dirs);
    EXPECT_EQ(snap.lastStats().entries, 6u);

    keepingTime("a/b", [&] { dir.write("a/b/z", "changed"); });
    EXPECT_EQ(compare(trustAtOnce), (std::vector<std::string>{"*f a/b/z"}));
    EXPECT_EQ(snap.lastStats().dirsTrusted, 3u);
}

TEST_F(TreeCompareTest, ANewTimeOrAnEntryGoneOrOfAnotherKindMakesTheDirectoryListed) {
    // The time moved on: listed.
    dir.write("a/new", "n");
    fs::last_write_time(dir.path() / "a", fs::last_write_time(dir.path() / "a") + 5s);
    EXPECT_EQ(compare(trustAtOnce), (std::vector<std::string>{"+f a/new"}));
    EXPECT_EQ(snap.lastStats().dirsTrusted, 2u);

    // The same time, but a known entry is gone or became a folder: listed all the same.
    keepingTime("a", [&] {
        fs::remove(dir.path() / "a/x");
        fs::remove(dir.path() / "a/y");
        fs::create_directory(dir.path() / "a/y");
    });
    EXPECT_EQ(compare(trustAtOnce), (std::vector<std::string>{"-f a/x", "-f a/y", "+d a/y"}));
}

TEST_F(TreeCompareTest, AnEntryAddedInTheTimeStepOfTheListingIsFound) {
    // The scan saw the folders' times only just now: they are not trusted until a listing two seconds on.
    snap.scan(dir.str(), true);
    keepingTime("a", [&] { dir.write("a/late", "l"); });
    EXPECT_EQ(compare(ScanControl{}), (std::vector<std::string>{"+f a/late"}));
    EXPECT_EQ(snap.lastStats().dirsTrusted, 0u);
}

TEST_F(TreeCompareTest, WhatEventsToldIsCheckedByAListing) {
    EXPECT_TRUE(compare(trustAtOnce).empty());
    // A stale event took out an entry that is there, another put in one that is not.
    snap.noteRemoved("a/x");
    snap.noteAdded("a/b/ghost", EntryState{false, 1, 1});
    EXPECT_EQ(compare(trustAtOnce), (std::vector<std::string>{"-f a/b/ghost", "+f a/x"}));
    // A folder renamed by an event: both sides are listed again.
    fs::rename(dir.path() / "a/b", dir.path() / "b2");
    snap.noteRenamed("a/b", "b2");
    EXPECT_TRUE(compare(trustAtOnce).empty());
    EXPECT_EQ(snap.lastStats().dirsTrusted, 1u);  // only b2, moved with its content
}

}  // namespace
}  // namespace tarvex::watch
