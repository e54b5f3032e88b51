/*
 * Drives the Linux system change source directly, as the session's worker does: start it on a
 * temporary folder, take one batch with `next` and a deadline, then call `keepWatching` before the
 * next batch. `ReaderLimits` can be shrunk for a single test and is put back afterwards, so queue
 * overflows can be forced with only a few dozen files. The tests cover how changes, losses and
 * resumptions reach the batches: overflows, very long names, renames at batch edges, stop and
 * deadlines, a watched root that goes away and comes back, a bind-mount loop and an unreadable
 * folder. A loss or resumption is recorded as "LOST" or "RESUMED" with the folder it concerns.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "watch/change.h"
#include "watch/change_source.h"
#include "watch/linux/reader_limits_linux.h"
#include "watch/notify_filter.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarvex::testing::TempDir;

// The default filter for `open`: file and folder names only, so writes to content make no records.
constexpr std::uint32_t kNames = kNotifyFileName | kNotifyDirName;

// Opening and closing the stream makes an empty file, which is enough to produce one creation.
void create(const fs::path& p) {
    std::ofstream{p};
}

using Records = std::vector<std::pair<std::string, std::string>>;

// Drives the source as the session's worker does, one batch at a time.
class ReaderTest : public ::testing::Test {
protected:
    // The limits are saved here and restored in TearDown, so a test that shrinks them does not
    // carry the smaller limits into the next test.
    void SetUp() override { saved_ = readerLimits(); }
    void TearDown() override { setReaderLimits(saved_); }

    void open(const std::string& path, bool subtree = true, std::uint32_t filter = kNames) {
        SourceOptions options;
        options.filter = filter;
        options.subtree = subtree;
        const std::optional<StartError> failed = source->start(path, options);
        ASSERT_FALSE(failed) << failed->error.text;
    }
    // Re-arms the source after a batch; every test calls it between takes, as the worker would.
    bool watchOn(bool subtree = true) { return source->keepWatching(subtree).ok(); }
    // One batch: its changes (a loss as "LOST" and its directory, a resumption as "RESUMED"), or nothing when
    // none came within ten seconds. `wait` 0: only what was made before the call.
    void take(Records& records, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        records.clear();
        notices.clear();
        // The deadline is now plus `wait`, so a zero wait asks only for what is already pending.
        const ChangeSource::Next got = source->next(batch, ChangeSource::Clock::now() + wait);
        if (got != ChangeSource::Next::kBatch) {
            // With a zero wait an empty result is the expected answer, so it is not counted as a
            // failure.
            if (wait.count() != 0) {
                ADD_FAILURE() << "no batch within ten seconds";
            }
            return;
        }
        EXPECT_FALSE(batch.changes.empty());
        for (const Change& c : batch.changes) {
            if (c.isNotice()) {
                // Losses and resumptions are both notices and differ only by action; the name is
                // the folder concerned, empty for the watched root. The notices are also kept so
                // tests can check the reason and count.
                records.emplace_back(c.action == kActionChangesLost ? "LOST" : "RESUMED", c.name);
                notices.push_back(c);
            } else {
                records.emplace_back(std::string(actionName(c.action)), c.name);
            }
        }
    }

    TempDir dir;
    std::unique_ptr<ChangeSource> source = makeSystemSource();
    ChangeBatch batch;
    std::vector<Change> notices;
    ReaderLimits saved_;
};

TEST_F(ReaderTest, InternalOverflowGivesOneLossWithTheCountAndWatchingGoesOn) {
    ReaderLimits small = saved_;
    // Ten queued records against fifty creations: the batch keeps the first ten, then one loss
    // that counts the other forty.
    small.maxQueuedRecords = 10;
    setReaderLimits(small);
    open(dir.str());
    for (int i = 0; i < 50; ++i) {
        create(dir.path() / ("f" + std::to_string(i)));
    }

    Records records;
    take(records);                   // all that was made before is taken in first
    ASSERT_EQ(records.size(), 11u);  // ten changes, then the loss ends the batch
    EXPECT_EQ(records.back(), (std::pair<std::string, std::string>{"LOST", ""}));
    EXPECT_EQ(notices.at(0).reason, LossReason::kQueueFull);
    EXPECT_EQ(notices.at(0).lost, 40u);
    // The loss ends the batch and the source resets, so after re-arming a single new file comes as
    // a single row.
    ASSERT_TRUE(watchOn());
    create(dir.path() / "after");
    take(records);
    EXPECT_EQ(records, (Records{{"ADDED", "after"}}));
}

TEST_F(ReaderTest, TheLongestNamesArriveWhole) {
    // 12 folders of 240 characters: a relative name of about 2,900 characters, more than the classic
    // 4,097-byte buffer could carry.
    fs::path deep = dir.path();
    // 12 parts of 240 letters, each followed by a slash: 2,892 characters, plus "f" in the
    // expected name.
    std::string rel;
    for (int i = 0; i < 12; ++i) {
        const std::string part(240, static_cast<char>('a' + i));
        deep /= part;
        rel += part + "/";
    }
    fs::create_directories(deep);
    open(dir.str());
    create(deep / "f");
    Records records;
    take(records);
    EXPECT_EQ(records, (Records{{"ADDED", rel + "f"}}));
}

TEST_F(ReaderTest, BatchesAreFullAndNeverSplitARename) {
    // 3,000 renames make 6,000 records, more than `kMaxBatchChanges` as the test is meant to
    // ensure.
    constexpr int kFiles = 3000;  // more renames than one batch takes
    const std::string stem(30, 'n');
    for (int i = 0; i < kFiles; ++i) {
        create(dir.path() / (stem + std::to_string(i)));
    }
    // The files are created before the watch starts, so only the renames produce records; subtree
    // is off because everything is at the top.
    open(dir.str(), false);
    for (int i = 0; i < kFiles; ++i) {
        fs::rename(dir.path() / (stem + std::to_string(i)), dir.path() / ("m" + stem + std::to_string(i)));
    }

    Records records;
    Records all;
    while (all.size() < 2 * kFiles) {
        take(records);
        ASSERT_FALSE(records.empty());
        // Each rename is two records, old name then new. A batch ending in "RENAMED" shows no pair
        // was cut at the batch edge.
        EXPECT_EQ(records.back().first, "RENAMED") << "a rename split across two batches";
        all.insert(all.end(), records.begin(), records.end());
        if (all.size() < 2 * kFiles) {
            // A batch before the last must be full: fewer than two free slots, so another whole
            // rename pair could not have fit.
            EXPECT_GT(records.size() + 2, kMaxBatchChanges) << "room left for another rename";
            EXPECT_TRUE(batch.full);
        }
        ASSERT_TRUE(watchOn(false));
    }
    ASSERT_EQ(all.size(), 2u * kFiles);
    for (int i = 0; i < kFiles; ++i) {
        // Record 2i is the old name of file i and 2i+1 its new name: the pairs arrive in the order
        // of the renames.
        EXPECT_EQ(all[2 * i], std::make_pair(std::string("RENAME..."), stem + std::to_string(i)));
        EXPECT_EQ(all[2 * i + 1], std::make_pair(std::string("RENAMED"), "m" + stem + std::to_string(i)));
    }
}

TEST_F(ReaderTest, WhatCameBeforeStopIsHandedOverThenStoppedOnly) {
    open(dir.str());
    create(dir.path() / "before-stop");
    create(dir.path() / "a");
    fs::rename(dir.path() / "a", dir.path() / "b");  // both halves, whatever the timing
    // Stop comes after the four changes, so all of them are still handed over. "after-stop" is
    // made later and must not appear.
    source->stop();
    create(dir.path() / "after-stop");
    Records all;
    // At most five batches; the loop ends at the first result that is not a batch.
    for (int i = 0;
         i < 5 && source->next(batch, ChangeSource::Clock::time_point::max()) == ChangeSource::Next::kBatch;
         ++i) {
        for (const Change& c : batch.changes) {
            all.emplace_back(std::string(actionName(c.action)), c.name);
        }
    }
    EXPECT_EQ(all, (Records{{"ADDED", "before-stop"}, {"ADDED", "a"}, {"RENAME...", "a"}, {"RENAMED", "b"}}));
    // Stopped, and stays so: a later wait returns at once, without a deadline.
    EXPECT_EQ(source->next(batch, ChangeSource::Clock::time_point::max()), ChangeSource::Next::kStopped);
}

TEST_F(ReaderTest, ADeadlineEndsTheWaitWithoutABatch) {
    open(dir.str());
    const auto before = ChangeSource::Clock::now();
    EXPECT_EQ(source->next(batch, before + std::chrono::milliseconds(50)), ChangeSource::Next::kDeadline);
    EXPECT_GE(ChangeSource::Clock::now() - before, std::chrono::milliseconds(50));
    // `before` is already in the past, yet the pending creation still comes back as a batch
    // instead of a deadline.
    create(dir.path() / "f");  // what came before the call is taken in even when the deadline is past
    EXPECT_EQ(source->next(batch, before), ChangeSource::Next::kBatch);
    ASSERT_EQ(batch.changes.size(), 1u);
    EXPECT_EQ(batch.changes[0].name, "f");
}

TEST_F(ReaderTest, TheWatchedDirectoryGoneIsSaidAndWatchedAgainWhenItIsBack) {
    // A separate parent lets the watched folder itself be removed and made again.
    TempDir parent;
    const fs::path watched = parent.path() / "w";
    fs::create_directories(watched / "sub");
    open(watched.string());
    fs::remove_all(watched);
    Records all;
    Records records;
    // "DELETED sub" and the loss may arrive in separate batches, so batches are gathered until one
    // ends with the loss.
    while (all.empty() || all.back().first != "LOST") {
        take(records);
        ASSERT_FALSE(records.empty());
        all.insert(all.end(), records.begin(), records.end());
        ASSERT_TRUE(watchOn());  // watching goes on while the directory is missing
    }
    EXPECT_EQ(all, (Records{{"DELETED", "sub"}, {"LOST", ""}}));
    EXPECT_EQ(notices.at(0).reason, LossReason::kRootGone);

    // Making the root again brings one resumption on its own. The following ADDED for "new/f"
    // shows the new subfolder is watched too.
    fs::create_directories(watched / "new");
    take(records);
    EXPECT_EQ(records, (Records{{"RESUMED", ""}}));
    ASSERT_TRUE(watchOn());
    create(watched / "new" / "f");  // the subtree is watched again
    take(records);
    EXPECT_EQ(records, (Records{{"ADDED", "new/f"}}));
    source->stop();
    EXPECT_EQ(source->next(batch, ChangeSource::Clock::time_point::max()), ChangeSource::Next::kStopped);
}

TEST_F(ReaderTest, AFullKernelQueueIsALossOfTheWholeTree) {
    ReaderLimits small = saved_;
    // A kernel queue of four events; the limits are read at start, so they are set before `open`.
    small.maxKernelQueue = 4;
    setReaderLimits(small);
    open(dir.str());  // the limits are taken at start
    bool lost = false;
    Records records;
    // Up to 20 rounds of 200 creations. Each round drains batches while they end in a loss (a loss
    // ends a batch) and stops at the first batch that does not, or once the overflow is seen.
    for (int round = 0; round < 20 && !lost; ++round) {
        for (int i = 0; i < 200; ++i) {
            create(dir.path() / ("f" + std::to_string(round) + "_" + std::to_string(i)));
        }
        while (!lost) {
            take(records);
            ASSERT_TRUE(watchOn());
            for (const Change& n : notices) {
                // Only an overflow with an empty name counts: it stands for the whole tree, while
                // a named loss is about one folder.
                lost = lost || (n.reason == LossReason::kOverflow && n.name.empty());
            }
            if (records.empty() || records.back().first != "LOST") {
                break;
            }
        }
    }
    EXPECT_TRUE(lost);
}

TEST_F(ReaderTest, ABindMountOfTheTreeInsideItselfIsWatchedOnce) {
    fs::create_directories(dir.path() / "a" / "loop");
    // Bind-mounting needs privileges, so the test is skipped where the mount is refused.
    if (mount(dir.str().c_str(), (dir.path() / "a" / "loop").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        // MNT_DETACH unmounts lazily even while busy; it runs when the scope ends, after the
        // source has been used.
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{(dir.path() / "a" / "loop").string()};
    // Start must come back even though "a/loop" leads to the root again.
    open(dir.str());  // returns
    Records records;
    take(records);
    // The loop is reported as a loss of "a/loop" with its own reason, and the rest of the tree is
    // still watched.
    EXPECT_EQ(records, (Records{{"LOST", "a/loop"}}));
    EXPECT_EQ(notices.at(0).reason, LossReason::kDirectoryLoop);
    ASSERT_TRUE(watchOn());
    create(dir.path() / "a" / "f");
    take(records);
    EXPECT_EQ(records, (Records{{"ADDED", "a/f"}}));
}

TEST_F(ReaderTest, AnUnreadableFolderIsSaidAndWatchedOnceReadable) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not stop root";
    }
    fs::create_directories(dir.path() / "locked");
    // With no permissions "locked" cannot be listed; root ignores this, which is why root is
    // skipped above.
    fs::permissions(dir.path() / "locked", fs::perms::none);
    open(dir.str());
    Records records;
    take(records);
    EXPECT_EQ(records, (Records{{"LOST", "locked"}}));
    EXPECT_EQ(notices.at(0).reason, LossReason::kNoPermission);
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    ASSERT_TRUE(watchOn());
    // A zero wait picks up the permission change without failing. It must give no rows, since the
    // folder is now watched instead of lost again.
    take(records, std::chrono::milliseconds(0));  // the change of permissions is taken in: watched now
    EXPECT_TRUE(records.empty());
    create(dir.path() / "locked" / "f");
    take(records);
    EXPECT_EQ(records, (Records{{"ADDED", "locked/f"}}));
}

}  // namespace
}  // namespace tarvex::watch
