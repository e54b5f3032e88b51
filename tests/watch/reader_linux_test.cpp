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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/watchdog.h"
#include "watch/change.h"
#include "watch/change_reader.h"
#include "watch/linux/reader_limits_linux.h"
#include "watch/notify_filter.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarvex::testing::TempDir;

constexpr std::uintptr_t kKey = 0x1234;
constexpr std::uintptr_t kTimeoutKey = 0x7137;
// A packet posted as a barrier: the reader takes in every change made before it, synchronously.
constexpr std::uintptr_t kBarrierKey = 0xBA77;
constexpr std::uint32_t kNames = kNotifyFileName | kNotifyDirName;

void create(const fs::path& p) {
    std::ofstream{p};
}

using Records = std::vector<std::pair<std::string, std::string>>;

// Posts kTimeoutKey to the reader's port unless cancelled in time, so that a wait without limit cannot hang.
class Watchdog : public tarvex::testing::Watchdog {
public:
    Watchdog(ChangeReader& reader, std::chrono::milliseconds limit)
        : tarvex::testing::Watchdog(limit, [&reader] { reader.postPacket(0, kTimeoutKey); }) {}
};

// Drives the reader as the wait thread does, one completion at a time.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = readerLimits(); }
    void TearDown() override { setReaderLimits(saved_); }

    void open(const std::string& path) {
        const Status opened = reader.openDirectory(path);
        ASSERT_TRUE(opened) << opened.error().text;
        const Status port = reader.createPort(kKey);
        ASSERT_TRUE(port) << port.error().text;
    }
    bool arm(bool subtree = true, std::uint32_t filter = kNames) {
        batch.changes.assign(1, Change{});  // emptied by the arming
        return reader.readChanges(batch, subtree, filter).ok();
    }
    // One completion: its count of changes and the changes (a loss as "LOST" and its directory, a
    // resumption as "RESUMED"), or 0 and nothing when none came within ten seconds.
    std::uint32_t complete(Records& records) {
        Watchdog watchdog(reader, std::chrono::seconds(10));
        std::uint32_t count = 0;
        std::uintptr_t key = 0;
        records.clear();
        notices.clear();
        do {
            EXPECT_TRUE(reader.waitCompletion(count, key));
        } while (key == kBarrierKey);
        if (key == kTimeoutKey) {
            ADD_FAILURE() << "no completion within ten seconds";
            return 0;
        }
        EXPECT_EQ(key, kKey);
        EXPECT_EQ(count, batch.changes.size());
        for (const Change& c : batch.changes) {
            if (c.isNotice()) {
                records.emplace_back(c.action == kActionChangesLost ? "LOST" : "RESUMED", c.name);
                notices.push_back(c);
            } else {
                records.emplace_back(std::string(actionName(c.action)), c.name);
            }
        }
        return count;
    }

    TempDir dir;
    ChangeReader reader;
    ChangeBatch batch;
    std::vector<Change> notices;
    ReaderLimits saved_;
};

TEST_F(ReaderTest, InternalOverflowGivesOneLossWithTheCountAndWatchingGoesOn) {
    ReaderLimits small = saved_;
    small.maxQueuedRecords = 10;
    setReaderLimits(small);
    open(dir.str());
    ASSERT_TRUE(arm());
    EXPECT_TRUE(batch.changes.empty());
    for (int i = 0; i < 50; ++i) {
        create(dir.path() / ("f" + std::to_string(i)));
    }
    ASSERT_TRUE(reader.postPacket(0, kBarrierKey));  // the reader queues all it can before the read is taken

    Records records;
    EXPECT_GT(complete(records), 0u);
    ASSERT_EQ(records.size(), 11u);  // ten changes, then the loss ends the completion
    EXPECT_EQ(records.back(), (std::pair<std::string, std::string>{"LOST", ""}));
    EXPECT_EQ(notices.at(0).reason, LossReason::kQueueFull);
    EXPECT_EQ(notices.at(0).lost, 40u);
    ASSERT_TRUE(arm());
    create(dir.path() / "after");
    complete(records);
    EXPECT_EQ(records, (Records{{"ADDED", "after"}}));
}

TEST_F(ReaderTest, TheLongestNamesArriveWhole) {
    // 12 folders of 240 characters: a relative name of about 2,900 characters, more than the classic
    // 4,097-byte buffer could carry.
    fs::path deep = dir.path();
    std::string rel;
    for (int i = 0; i < 12; ++i) {
        const std::string part(240, static_cast<char>('a' + i));
        deep /= part;
        rel += part + "/";
    }
    fs::create_directories(deep);
    open(dir.str());
    ASSERT_TRUE(arm());
    create(deep / "f");
    Records records;
    complete(records);
    EXPECT_EQ(records, (Records{{"ADDED", rel + "f"}}));
}

TEST_F(ReaderTest, CompletionsAreFullAndNeverSplitARename) {
    constexpr int kFiles = 3000;  // more renames than one completion takes
    const std::string stem(30, 'n');
    for (int i = 0; i < kFiles; ++i) {
        create(dir.path() / (stem + std::to_string(i)));
    }
    open(dir.str());
    ASSERT_TRUE(arm(false));
    for (int i = 0; i < kFiles; ++i) {
        fs::rename(dir.path() / (stem + std::to_string(i)), dir.path() / ("m" + stem + std::to_string(i)));
    }
    ASSERT_TRUE(reader.postPacket(0, kBarrierKey));

    Records records;
    Records all;
    while (all.size() < 2 * kFiles) {
        const std::uint32_t count = complete(records);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().first, "RENAMED") << "a rename split across two completions";
        all.insert(all.end(), records.begin(), records.end());
        if (all.size() < 2 * kFiles) {
            EXPECT_GT(count + 2, kMaxBatchChanges) << "room left for another rename";
            EXPECT_TRUE(batch.full);
        }
        ASSERT_TRUE(arm(false));
    }
    ASSERT_EQ(all.size(), 2u * kFiles);
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(all[2 * i], std::make_pair(std::string("RENAME..."), stem + std::to_string(i)));
        EXPECT_EQ(all[2 * i + 1], std::make_pair(std::string("RENAMED"), "m" + stem + std::to_string(i)));
    }
}

TEST_F(ReaderTest, PortHandsOutCompletionsAndPacketsInQueueOrder) {
    open(dir.str());
    ASSERT_TRUE(arm());
    create(dir.path() / "before-stop");
    ASSERT_TRUE(reader.postPacket(7, 0));
    ASSERT_TRUE(reader.postPacket(8, 5));
    Records records;
    complete(records);  // the change made before the packet was posted comes first
    EXPECT_EQ(records, (Records{{"ADDED", "before-stop"}}));
    std::uint32_t bytes = 0;
    std::uintptr_t key = 1;
    ASSERT_TRUE(reader.waitCompletion(bytes, key));
    EXPECT_EQ(bytes, 7u);
    EXPECT_EQ(key, 0u);
    ASSERT_TRUE(reader.waitCompletion(bytes, key));
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(key, 5u);
}

TEST_F(ReaderTest, TheWatchedDirectoryGoneIsSaidAndWatchedAgainWhenItIsBack) {
    TempDir parent;
    const fs::path watched = parent.path() / "w";
    fs::create_directories(watched / "sub");
    open(watched.string());
    ASSERT_TRUE(arm());
    fs::remove_all(watched);
    Records all;
    Records records;
    while (all.empty() || all.back().first != "LOST") {
        complete(records);
        ASSERT_FALSE(records.empty());
        all.insert(all.end(), records.begin(), records.end());
        ASSERT_TRUE(arm());  // the read stays armed while the directory is missing
    }
    EXPECT_EQ(all, (Records{{"DELETED", "sub"}, {"LOST", ""}}));
    EXPECT_EQ(notices.at(0).reason, LossReason::kRootGone);

    fs::create_directories(watched / "new");
    complete(records);
    EXPECT_EQ(records, (Records{{"RESUMED", ""}}));
    ASSERT_TRUE(arm());
    create(watched / "new" / "f");  // the subtree is watched again
    complete(records);
    EXPECT_EQ(records, (Records{{"ADDED", "new/f"}}));
    reader.closeDirectory();
    reader.closePort();
    EXPECT_FALSE(reader.directoryOpen());
    EXPECT_FALSE(reader.portOpen());
}

TEST_F(ReaderTest, AFullKernelQueueIsALossOfTheWholeTree) {
    ReaderLimits small = saved_;
    small.maxKernelQueue = 4;
    setReaderLimits(small);
    open(dir.str());  // the limits are taken when the directory is opened
    ASSERT_TRUE(arm());
    bool lost = false;
    Records records;
    for (int round = 0; round < 20 && !lost; ++round) {
        for (int i = 0; i < 200; ++i) {
            create(dir.path() / ("f" + std::to_string(round) + "_" + std::to_string(i)));
        }
        while (!lost) {
            complete(records);
            ASSERT_TRUE(arm());
            for (const Change& n : notices) {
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
    if (mount(dir.str().c_str(), (dir.path() / "a" / "loop").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{(dir.path() / "a" / "loop").string()};
    open(dir.str());
    ASSERT_TRUE(arm());  // returns
    Records records;
    complete(records);
    EXPECT_EQ(records, (Records{{"LOST", "a/loop"}}));
    EXPECT_EQ(notices.at(0).reason, LossReason::kDirectoryLoop);
    ASSERT_TRUE(arm());
    create(dir.path() / "a" / "f");
    complete(records);
    EXPECT_EQ(records, (Records{{"ADDED", "a/f"}}));
}

TEST_F(ReaderTest, AnUnreadableFolderIsSaidAndWatchedOnceReadable) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not stop root";
    }
    fs::create_directories(dir.path() / "locked");
    fs::permissions(dir.path() / "locked", fs::perms::none);
    open(dir.str());
    ASSERT_TRUE(arm());
    Records records;
    complete(records);
    EXPECT_EQ(records, (Records{{"LOST", "locked"}}));
    EXPECT_EQ(notices.at(0).reason, LossReason::kNoPermission);
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    ASSERT_TRUE(arm());
    ASSERT_TRUE(reader.postPacket(0, kBarrierKey));  // the change of permissions is taken in: watched now
    create(dir.path() / "locked" / "f");
    complete(records);
    EXPECT_EQ(records, (Records{{"ADDED", "locked/f"}}));
}

}  // namespace
}  // namespace tarvex::watch
