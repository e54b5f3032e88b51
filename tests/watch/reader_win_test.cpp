#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/os_error.h"
#include "support/temp_dir.h"
#include "watch/change_reader.h"
#include "watch/change_record.h"
#include "watch/notify_filter.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;

constexpr std::uintptr_t kKey = 0x51A7;
constexpr std::uintptr_t kTimeoutKey = 0x7137;

struct Change {
    std::string action;
    std::string name;
    bool operator==(const Change&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Change& c) {
    return out << c.action << " " << c.name;
}

// Posts kTimeoutKey to the reader's port unless cancelled in time, so that a wait without limit cannot hang.
class Watchdog {
public:
    Watchdog(ChangeReader& reader, std::chrono::milliseconds limit)
        : thread_([this, &reader, limit] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return cancelled_; })) {
                  reader.postPacket(0, kTimeoutKey);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool cancelled_ = false;
    std::thread thread_;
};

// A reader driven as the wait thread drives it: open, port, arm; then wait, decode, zero-fill, re-arm.
class ReaderWin : public ::testing::Test {
protected:
    ::testing::AssertionResult start(std::uint32_t filter, bool subtree) {
        filter_ = filter;
        subtree_ = subtree;
        ReaderError error;
        if (!reader_.openDirectory(dir_.str(), error) || !reader_.createPort(kKey, error) || !arm(error)) {
            return ::testing::AssertionFailure() << error.code << " " << error.text;
        }
        return ::testing::AssertionSuccess();
    }

    bool arm(ReaderError& error) {
        buffer_.fill(0);
        return reader_.readChanges(buffer_.data(), kNotifyBufferSize, subtree_, filter_, &bytesReturned_,
                                   error);
    }

    // Collects decoded records until `done` holds for them or ten seconds pass. How records are split across
    // completions varies, so nothing here depends on it.
    std::vector<Change> collectUntil(const std::function<bool(const std::vector<Change>&)>& done) {
        Watchdog watchdog(reader_, std::chrono::seconds(10));
        while (!done(changes_)) {
            std::uint32_t bytes = 0;
            std::uintptr_t key = 0;
            if (!reader_.waitCompletion(bytes, key) || key == kTimeoutKey) {
                ADD_FAILURE() << "timed out; records so far: " << ::testing::PrintToString(changes_);
                break;
            }
            EXPECT_EQ(key, kKey);
            decodeNotifications(buffer_.data(), buffer_.size(),
                                [this](std::string_view action, const std::string& name) {
                                    changes_.push_back({std::string(action), name});
                                });
            ReaderError error;
            EXPECT_TRUE(arm(error)) << error.text;
        }
        return changes_;
    }

    static std::function<bool(const std::vector<Change>&)> has(const Change& change) {
        return [change](const std::vector<Change>& all) {
            return std::find(all.begin(), all.end(), change) != all.end();
        };
    }

    std::string path(const std::string& relative) const { return dir_.str() + "\\" + relative; }

    testing::TempDir dir_;
    ChangeReader reader_;
    alignas(8) std::array<std::uint8_t, kNotifyBufferSize> buffer_{};
    std::uint32_t bytesReturned_ = 0;
    std::uint32_t filter_ = 0;
    bool subtree_ = false;
    std::vector<Change> changes_;
};

// True when `expected` occurs in `all` in this order (other records may come between).
bool inOrder(const std::vector<Change>& all, const std::vector<Change>& expected) {
    auto it = all.begin();
    for (const Change& c : expected) {
        it = std::find(it, all.end(), c);
        if (it == all.end()) {
            return false;
        }
        ++it;
    }
    return true;
}

TEST_F(ReaderWin, CreateModifyRenameDeleteFromTheRealBuffer) {
    ASSERT_TRUE(start(kNotifyFileName | kNotifySize | kNotifyLastWrite, false));
    { std::ofstream(path("a.txt"), std::ios::binary) << "one"; }
    collectUntil(has({"ADDED", "a.txt"}));
    { std::ofstream(path("a.txt"), std::ios::binary | std::ios::app) << "two"; }
    collectUntil(has({"MODIFIED", "a.txt"}));
    ASSERT_TRUE(::MoveFileA(path("a.txt").c_str(), path("b.txt").c_str()));
    ASSERT_TRUE(::DeleteFileA(path("b.txt").c_str()));
    const auto all = collectUntil(has({"DELETED", "b.txt"}));
    EXPECT_TRUE(inOrder(all, {{"ADDED", "a.txt"},
                              {"MODIFIED", "a.txt"},
                              {"RENAME...", "a.txt"},
                              {"RENAMED", "b.txt"},
                              {"DELETED", "b.txt"}}))
        << ::testing::PrintToString(all);
    // The rename comes as two consecutive records, old name first.
    const auto old = std::find(all.begin(), all.end(), Change{"RENAME...", "a.txt"});
    ASSERT_NE(old, all.end());
    ASSERT_NE(old + 1, all.end());
    EXPECT_EQ(*(old + 1), (Change{"RENAMED", "b.txt"}));
}

TEST_F(ReaderWin, ChineseNameArrivesInTheSystemCodePage) {
    ASSERT_TRUE(start(kNotifyFileName, false));
    { std::ofstream(fs::path(dir_.path()) / fs::path(u"中文.txt")) << "x"; }
    const Change expected{"ADDED", wideToAnsi(u"中文.txt")};
    collectUntil(has(expected));
    if (::GetACP() == 936) {
        EXPECT_EQ(expected.name, "\xD6\xD0\xCE\xC4.txt");
    }
}

class ReaderWinSubtree : public ReaderWin, public ::testing::WithParamInterface<bool> {};

TEST_P(ReaderWinSubtree, ChangesBelowTheDirectoryOnlyWithTheSubtreeFlag) {
    const bool subtree = GetParam();
    ASSERT_TRUE(start(kNotifyFileName | kNotifyDirName, subtree));
    // The folder is made after arming: Wine's subtree watch covers only folders made while it watches.
    ASSERT_TRUE(::CreateDirectoryA(path("sub").c_str(), nullptr));
    collectUntil(has({"ADDED", "sub"}));
    dir_.write("sub\\x.txt", "x");
    dir_.write("top.txt", "t");
    if (subtree) {
        collectUntil([](const std::vector<Change>& all) {
            return has({"ADDED", "sub\\x.txt"})(all) && has({"ADDED", "top.txt"})(all);
        });
    } else {
        collectUntil(has({"ADDED", "top.txt"}));
        // One more round trip, so that a late record from below would have arrived.
        dir_.write("top2.txt", "t");
        const auto all = collectUntil(has({"ADDED", "top2.txt"}));
        for (const Change& c : all) {
            EXPECT_NE(c.name.rfind("sub\\", 0), 0u) << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, ReaderWinSubtree, ::testing::Bool());

TEST_F(ReaderWin, PacketsComeOutInTheOrderPosted) {
    ASSERT_TRUE(start(kNotifyFileName, false));
    ASSERT_TRUE(reader_.postPacket(7, 3));
    ASSERT_TRUE(reader_.postPacket(0, 0));  // the stop packet
    std::uint32_t bytes = 1;
    std::uintptr_t key = 1;
    ASSERT_TRUE(reader_.waitCompletion(bytes, key));
    EXPECT_EQ(bytes, 7u);
    EXPECT_EQ(key, 3u);
    ASSERT_TRUE(reader_.waitCompletion(bytes, key));
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(key, 0u);
}

TEST_F(ReaderWin, OpenFailureGivesTheSystemsText) {
    const struct {
        std::string path;
        DWORD code;
    } cases[] = {
        {path("missing"), ERROR_FILE_NOT_FOUND},
        {path("missing\\below"), ERROR_PATH_NOT_FOUND},
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        ChangeReader reader;
        ReaderError error;
        EXPECT_FALSE(reader.openDirectory(c.path, error)) << c.path;
        EXPECT_FALSE(reader.directoryOpen());
        EXPECT_EQ(error.code, static_cast<int>(c.code)) << c.path;
        EXPECT_EQ(error.text, sysErrorMessage(static_cast<int>(c.code))) << c.path;
    }
}

TEST_F(ReaderWin, ArmingAfterTheDirectoryIsClosedFails) {
    ASSERT_TRUE(start(kNotifyFileName, false));
    reader_.closeDirectory();
    ReaderError error;
    EXPECT_FALSE(arm(error));
    EXPECT_NE(error.code, 0);
    EXPECT_EQ(error.text, sysErrorMessage(error.code));
}

// Closing the directory cancels the pending read and waits for the cancellation, so the buffer is no longer
// the system's when it returns; the cancelled read still completes on the port.
TEST_F(ReaderWin, CloseCancelsThePendingRead) {
    ASSERT_TRUE(start(kNotifyFileName, false));
    reader_.closeDirectory();
    EXPECT_FALSE(reader_.directoryOpen());
    EXPECT_TRUE(reader_.portOpen());
    dir_.write("after.txt", "x");
    std::uint32_t bytes = 1;
    std::uintptr_t key = 0;
    {
        Watchdog watchdog(reader_, std::chrono::seconds(10));
        ASSERT_TRUE(reader_.waitCompletion(bytes, key));
    }
    EXPECT_EQ(key, kKey);
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(std::all_of(buffer_.begin(), buffer_.end(), [](std::uint8_t b) { return b == 0; }));
    reader_.closePort();
    EXPECT_FALSE(reader_.portOpen());
}

}  // namespace
}  // namespace tarvex::watch
