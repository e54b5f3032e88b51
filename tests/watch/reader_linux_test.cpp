#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "watch/change_reader.h"
#include "watch/change_record.h"
#include "watch/notify_filter.h"
#include "watch/reader_limits_linux.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarvex::testing::TempDir;

constexpr std::uintptr_t kKey = 0x1234;
constexpr std::uint32_t kNames = kNotifyFileName | kNotifyDirName;

void create(const fs::path& p) {
    std::ofstream{p};
}

// Drives the reader as the wait thread does, one completion at a time.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = readerLimits(); }
    void TearDown() override { setReaderLimits(saved_); }

    void open(const std::string& path) {
        ReaderError e;
        ASSERT_TRUE(reader.openDirectory(path, e)) << e.text;
        ASSERT_TRUE(reader.createPort(kKey, e)) << e.text;
    }
    bool arm(bool subtree = true, std::uint32_t filter = kNames) {
        std::fill(std::begin(buffer), std::end(buffer), 0);
        ReaderError e;
        return reader.readChanges(buffer, kNotifyBufferSize, subtree, filter, &bytesReturned, e);
    }
    // One completion: its byte count and the records of the buffer.
    std::uint32_t complete(std::vector<std::pair<std::string, std::string>>& records) {
        std::uint32_t bytes = 0;
        std::uintptr_t key = 0;
        EXPECT_TRUE(reader.waitCompletion(bytes, key));
        EXPECT_EQ(key, kKey);
        records.clear();
        decodeNotifications(buffer, bytes, [&](std::string_view a, const std::string& n) {
            records.emplace_back(std::string(a), n);
        });
        return bytes;
    }

    TempDir dir;
    ChangeReader reader;
    alignas(4) std::uint8_t buffer[kNotifyBufferSize];
    std::uint32_t bytesReturned = 99;
    ReaderLimits saved_;
};

TEST_F(ReaderTest, InternalOverflowGivesOneEmptyCompletionAndWatchingGoesOn) {
    ReaderLimits small = saved_;
    small.maxQueuedRecords = 10;
    setReaderLimits(small);
    open(dir.str());
    ASSERT_TRUE(arm());
    EXPECT_EQ(bytesReturned, 0u);
    for (int i = 0; i < 50; ++i) {
        create(dir.path() / ("f" + std::to_string(i)));
    }
    std::this_thread::sleep_for(200ms);  // let the reader queue all it can before the read is taken

    std::vector<std::pair<std::string, std::string>> records;
    EXPECT_GT(complete(records), 0u);
    EXPECT_EQ(records.size(), 10u);
    ASSERT_TRUE(arm());
    EXPECT_EQ(complete(records), 0u);  // the changes that did not fit are lost, and said so
    ASSERT_TRUE(arm());
    create(dir.path() / "after");
    complete(records);
    EXPECT_EQ(records, (std::vector<std::pair<std::string, std::string>>{{"ADDED", "after"}}));
}

TEST_F(ReaderTest, NameLongerThanTheBufferGivesAnEmptyCompletion) {
    fs::path deep = dir.path();
    std::string rel;
    for (int i = 0; i < 9; ++i) {  // 9 x 250 characters: more than the 4085 bytes a record can carry
        const std::string part(250, static_cast<char>('a' + i));
        deep /= part;
        rel += part + "/";
    }
    fs::create_directories(deep);
    open(dir.str());
    ASSERT_TRUE(arm());
    create(deep / "f");
    std::vector<std::pair<std::string, std::string>> records;
    EXPECT_EQ(complete(records), 0u);
    ASSERT_TRUE(arm());
    create(dir.path() / "short");
    complete(records);
    EXPECT_EQ(records, (std::vector<std::pair<std::string, std::string>>{{"ADDED", "short"}}));
}

TEST_F(ReaderTest, CompletionsAreFullAndNeverSplitARename) {
    constexpr int kFiles = 300;
    const std::string stem(30, 'n');
    for (int i = 0; i < kFiles; ++i) {
        create(dir.path() / (stem + std::to_string(i)));
    }
    open(dir.str());
    ASSERT_TRUE(arm(false));
    for (int i = 0; i < kFiles; ++i) {
        fs::rename(dir.path() / (stem + std::to_string(i)), dir.path() / ("m" + stem + std::to_string(i)));
    }
    std::this_thread::sleep_for(200ms);

    std::vector<std::pair<std::string, std::string>> records;
    std::vector<std::pair<std::string, std::string>> all;
    const std::size_t pairBytes = 2 * (kRecordHeaderSize + 2 * (stem.size() + 5) + 3);
    while (all.size() < 2 * kFiles) {
        const std::uint32_t bytes = complete(records);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().first, "RENAMED") << "a rename split across two completions";
        all.insert(all.end(), records.begin(), records.end());
        if (all.size() < 2 * kFiles) {
            EXPECT_GT(bytes + pairBytes, kNotifyBufferSize) << "room left for another rename";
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
    std::vector<std::pair<std::string, std::string>> records;
    complete(records);  // the change made before the packet was posted comes first
    EXPECT_EQ(records, (std::vector<std::pair<std::string, std::string>>{{"ADDED", "before-stop"}}));
    std::uint32_t bytes = 0;
    std::uintptr_t key = 1;
    ASSERT_TRUE(reader.waitCompletion(bytes, key));
    EXPECT_EQ(bytes, 7u);
    EXPECT_EQ(key, 0u);
    ASSERT_TRUE(reader.waitCompletion(bytes, key));
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(key, 5u);
}

TEST_F(ReaderTest, WatchedDirectoryRemovedEndsReadsWithoutSpinning) {
    TempDir parent;
    const fs::path watched = parent.path() / "w";
    fs::create_directory(watched);
    open(watched.string());
    ASSERT_TRUE(arm());
    fs::remove(watched);
    std::vector<std::pair<std::string, std::string>> records;
    EXPECT_EQ(complete(records), 0u);
    EXPECT_FALSE(arm());  // no read can be armed on a directory that is gone: the wait thread waits for Stop
    reader.closeDirectory();
    reader.closePort();
    EXPECT_FALSE(reader.directoryOpen());
    EXPECT_FALSE(reader.portOpen());
}

}  // namespace
}  // namespace tarvex::watch
