#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/os_error.h"
#include "support/temp_dir.h"
#include "watch/change.h"
#include "watch/change_source.h"
#include "watch/notify_filter.h"
#include "watch/win/reader_fault_win.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;

using Next = ChangeSource::Next;
using Clock = ChangeSource::Clock;

// A change as a row shows it: its action name and its name in the system code page.
struct Row {
    std::string action;
    std::string name;
    bool operator==(const Row&) const = default;
};

// A change as its action name; a loss as "LOST <reason>", a resumption as "RESUMED".
Row toRow(const Change& c) {
    if (c.action == kActionChangesLost) {
        return {"LOST " + std::to_string(static_cast<unsigned>(c.reason)), rowName(c.name)};
    }
    if (c.action == kActionWatchResumed) {
        return {"RESUMED", rowName(c.name)};
    }
    return {std::string(actionName(c.action)), rowName(c.name)};
}

std::ostream& operator<<(std::ostream& out, const Row& c) {
    return out << c.action << " " << c.name;
}

// Starts `source` on `path` as a session does: the error of the step that failed, none when it started.
std::optional<StartError> startOn(ChangeSource& source, const std::string& path, bool subtree,
                                  std::uint32_t filter) {
    SourceOptions options;
    options.filter = filter;
    options.subtree = subtree;
    return source.start(path, options);
}

// A source driven as the session's worker drives it: start; then take a batch, decode it, watch on.
class ReaderWin : public ::testing::Test {
protected:
    ::testing::AssertionResult start(std::uint32_t filter, bool subtree, const std::string& path = {}) {
        filter_ = filter;
        subtree_ = subtree;
        if (const auto failed = startOn(*source_, path.empty() ? dir_.str() : path, subtree_, filter_)) {
            return ::testing::AssertionFailure() << failed->error.code << " " << failed->error.text;
        }
        return ::testing::AssertionSuccess();
    }

    Status watchOn() { return source_->keepWatching(subtree_); }

    // Collects decoded records until `done` holds for them or ten seconds pass. How records are split across
    // batches varies, so nothing here depends on it.
    std::vector<Row> collectUntil(const std::function<bool(const std::vector<Row>&)>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!done(changes_)) {
            if (source_->next(batch_, deadline) != Next::kBatch) {
                ADD_FAILURE() << "timed out; records so far: " << ::testing::PrintToString(changes_);
                break;
            }
            EXPECT_FALSE(batch_.changes.empty());  // never a batch without changes
            bool resumed = false;
            for (const Change& c : batch_.changes) {
                changes_.push_back(toRow(c));
                kinds_.push_back(c.isDir);
                resumed = resumed || c.action == kActionWatchResumed;
            }
            if (resumed && onResumed_) {
                onResumed_();  // before the source watches on
            }
            const Status watching = watchOn();
            EXPECT_TRUE(watching) << (watching ? std::string() : watching.error().text);
        }
        return changes_;
    }

    static std::function<bool(const std::vector<Row>&)> has(const Row& change) {
        return [change](const std::vector<Row>& all) {
            return std::find(all.begin(), all.end(), change) != all.end();
        };
    }

    std::string path(const std::string& relative) const { return dir_.str() + "\\" + relative; }

    testing::TempDir dir_;
    std::unique_ptr<ChangeSource> source_ = makeSystemSource();
    ChangeBatch batch_;
    std::uint32_t filter_ = 0;
    bool subtree_ = false;
    std::vector<Row> changes_;
    std::vector<bool> kinds_;  // the directory bit of each of changes_
    std::function<void()> onResumed_;

    bool kindOf(const Row& c) const {
        const auto it = std::find(changes_.begin(), changes_.end(), c);
        return it != changes_.end() && kinds_[static_cast<std::size_t>(it - changes_.begin())];
    }
};

// True when `expected` occurs in `all` in this order (other records may come between).
bool inOrder(const std::vector<Row>& all, const std::vector<Row>& expected) {
    auto it = all.begin();
    for (const Row& c : expected) {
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
    const auto old = std::find(all.begin(), all.end(), Row{"RENAME...", "a.txt"});
    ASSERT_NE(old, all.end());
    ASSERT_NE(old + 1, all.end());
    EXPECT_EQ(*(old + 1), (Row{"RENAMED", "b.txt"}));
}

TEST_F(ReaderWin, ChineseNameArrivesInTheSystemCodePage) {
    ASSERT_TRUE(start(kNotifyFileName, false));
    { std::ofstream(fs::path(dir_.path()) / fs::path(u"中文.txt")) << "x"; }
    const Row expected{"ADDED", wideToAnsi(u"中文.txt")};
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
        collectUntil([](const std::vector<Row>& all) {
            return has({"ADDED", "sub\\x.txt"})(all) && has({"ADDED", "top.txt"})(all);
        });
    } else {
        collectUntil(has({"ADDED", "top.txt"}));
        // One more round trip, so that a late record from below would have arrived.
        dir_.write("top2.txt", "t");
        const auto all = collectUntil(has({"ADDED", "top2.txt"}));
        for (const Row& c : all) {
            EXPECT_NE(c.name.rfind("sub\\", 0), 0u) << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, ReaderWinSubtree, ::testing::Bool());

// What completed before stop() is still handed over; then stopped, and stopped again without waiting.
TEST_F(ReaderWin, StopEndsTheWaitAfterWhatCameBefore) {
    ASSERT_TRUE(start(kNotifyFileName, false));
    dir_.write("before.txt", "x");
    collectUntil(has({"ADDED", "before.txt"}));
    source_->stop();
    while (source_->next(batch_, Clock::now() + std::chrono::seconds(10)) == Next::kBatch) {
        ASSERT_TRUE(watchOn());
    }
    EXPECT_EQ(source_->next(batch_, Clock::time_point::max()), Next::kStopped);
}

TEST_F(ReaderWin, ADeadlineEndsTheWaitWithoutABatch) {
    ASSERT_TRUE(start(kNotifyFileName, false));
    const auto before = Clock::now();
    EXPECT_EQ(source_->next(batch_, before + std::chrono::milliseconds(50)), Next::kDeadline);
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(50));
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
        const std::unique_ptr<ChangeSource> source = makeSystemSource();
        const std::optional<StartError> failed = startOn(*source, c.path, false, kNotifyFileName);
        ASSERT_TRUE(failed) << c.path;
        EXPECT_EQ(failed->step, StartError::kOpen) << c.path;
        EXPECT_EQ(failed->error.code, static_cast<int>(c.code)) << c.path;
        EXPECT_EQ(failed->error.text, sysErrorMessage(static_cast<int>(c.code))) << c.path;
    }
}

// Closing cancels the pending read and waits for the cancellation, so the buffer is no longer the system's
// when the source is gone; a change made afterwards reaches nothing.
TEST_F(ReaderWin, StopAndCloseCancelThePendingRead) {
    ASSERT_TRUE(start(kNotifyFileName, false));
    source_->stop();
    EXPECT_EQ(source_->next(batch_, Clock::now() + std::chrono::seconds(10)), Next::kStopped);
    source_.reset();
    dir_.write("after.txt", "x");
}

// A measurement more than a test: how many changes of a burst reach the source's batches. A writer creates
// files as fast as it can while the worker decodes each batch and the source re-arms, once at once and once
// after a pause like the hop to the main thread. The figures go to the test's output; only the accounting is
// checked (what is not a record came with a 0-byte completion, and nothing is counted twice).
TEST(ReaderWinBurst, DISABLED_ChangesABurstLosesPerBufferSize) {
    constexpr int kFiles = 3000;
    {
        for (const int pauseMs : {0, 2, 50}) {
            testing::TempDir dir;
            const std::unique_ptr<ChangeSource> source = makeSystemSource();
            ChangeBatch batch;
            const auto failed = startOn(*source, dir.str(), false, kNotifyFileName);
            ASSERT_FALSE(failed) << failed->error.text;
            std::thread writer([&] {
                for (int i = 0; i < kFiles; ++i) {
                    const std::string name =
                        dir.str() + "\\burst_file_with_a_longer_name_" + std::to_string(i);
                    HANDLE h = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
                    ::CloseHandle(h);
                }
            });
            std::size_t records = 0, zeroCompletions = 0, completions = 0, lossRecords = 0;
            std::vector<bool> seen(kFiles, false);
            std::size_t duplicates = 0;
            const auto started = std::chrono::steady_clock::now();
            for (;;) {
                // Quiet for a second after the writer is done: the burst is over.
                if (source->next(batch, Clock::now() + std::chrono::seconds(1)) != Next::kBatch) {
                    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
                        break;
                    }
                    if (!writer.joinable()) {
                        break;
                    }
                    writer.join();
                    continue;
                }
                ++completions;
                if (batch.changes.empty()) {
                    ++zeroCompletions;
                }
                for (const Change& n : batch.changes) {
                    if (n.action == kActionChangesLost) {
                        ++lossRecords;
                    }
                    const auto at = n.name.rfind('_');
                    if (n.action != kActionAdded || at == std::string::npos) {
                        continue;
                    }
                    const int i = std::stoi(n.name.substr(at + 1));
                    if (seen[i]) {
                        ++duplicates;
                    }
                    seen[i] = true;
                    ++records;
                }
                if (pauseMs > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                }
                ASSERT_TRUE(source->keepWatching(false));
            }
            if (writer.joinable()) {
                writer.join();
            }
            EXPECT_EQ(duplicates, 0u);
            EXPECT_LE(records, static_cast<std::size_t>(kFiles));
            if (records < static_cast<std::size_t>(kFiles)) {
                EXPECT_GT(lossRecords, 0u) << "changes missing without a loss record";
            }
            std::printf(
                "burst of %d creates, pause %d ms per completion: %zu recorded, %zu lost, "
                "%zu completions (%zu without changes), %zu loss records\n",
                kFiles, pauseMs, records, kFiles - records, completions, zeroCompletions, lossRecords);
        }
    }
}

// A change whose relative name is longer than a 4,097-byte buffer could hold (12 folders of 240 characters,
// 2,891 characters in all) arrives whole, without a loss.
TEST(ReaderWinLongName, ARecordLargerThanTheOldBuffer) {
    testing::TempDir dir;
    const std::unique_ptr<ChangeSource> source = makeSystemSource();
    ChangeBatch batch;
    const auto failed = startOn(*source, dir.str(), true, kNotifyFileName | kNotifyDirName);
    ASSERT_FALSE(failed) << failed->error.text;
    std::wstring p = L"\\\\?\\" + fs::path(dir.path()).wstring();
    for (int level = 0; level < 12; ++level) {
        p += L"\\" + std::wstring(240, static_cast<wchar_t>(L'a' + level));
        ASSERT_TRUE(::CreateDirectoryW(p.c_str(), nullptr)) << ::GetLastError();
    }
    HANDLE h = ::CreateFileW((p + L"\\f.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
    constexpr std::size_t kDeepest = 12 * 240 + 11;
    std::size_t longest = 0, empty = 0, losses = 0;
    for (int round = 0; round < 40 && longest < kDeepest; ++round) {
        if (source->next(batch, Clock::now() + std::chrono::seconds(3)) != Next::kBatch) {
            break;
        }
        empty += batch.changes.empty();
        for (const Change& n : batch.changes) {
            if (n.action == kActionChangesLost) {
                ++losses;
            } else {
                longest = std::max(longest, n.name.size());
            }
        }
        ASSERT_TRUE(source->keepWatching(true));
    }
    EXPECT_EQ(empty, 0u);  // never a batch without changes
    EXPECT_GE(longest, kDeepest);
    EXPECT_EQ(losses, 0u);
}

TEST_F(ReaderWin, RemovedAndRenamedEntriesKeepTheirKind) {
    ASSERT_TRUE(start(kNotifyFileName | kNotifyDirName, false));
    ASSERT_TRUE(::CreateDirectoryA(path("folder").c_str(), nullptr));
    dir_.write("file.txt", "x");
    collectUntil(has({"ADDED", "file.txt"}));
    ASSERT_TRUE(::MoveFileA(path("folder").c_str(), path("moved").c_str()));
    ASSERT_TRUE(::RemoveDirectoryA(path("moved").c_str()));
    ASSERT_TRUE(::DeleteFileA(path("file.txt").c_str()));
    collectUntil(has({"DELETED", "file.txt"}));
    EXPECT_TRUE(kindOf({"ADDED", "folder"}));
    EXPECT_TRUE(kindOf({"RENAME...", "folder"}));
    EXPECT_TRUE(kindOf({"RENAMED", "moved"}));
    EXPECT_TRUE(kindOf({"DELETED", "moved"}));
    EXPECT_FALSE(kindOf({"ADDED", "file.txt"}));
    EXPECT_FALSE(kindOf({"DELETED", "file.txt"}));
}

// The watched directory moved away (Windows reports nothing for that; Wine keeps a deleted directory until
// its last handle closes, so this is the case that shows here): a loss of the watched directory, reads stay
// armed; a directory made again under the same name: watched anew, said once, its changes come as before, the
// first of them made as soon as the return is told.
TEST_F(ReaderWin, TheWatchedDirectoryGoneAndBack) {
    const std::string watched = dir_.str() + "\\watched";
    ASSERT_TRUE(::CreateDirectoryA(watched.c_str(), nullptr));
    ASSERT_TRUE(start(kNotifyFileName | kNotifyDirName, false, watched));
    ASSERT_TRUE(::MoveFileA(watched.c_str(), (watched + "-away").c_str())) << ::GetLastError();
    collectUntil(has({"LOST 6", ""}));
    ASSERT_TRUE(::CreateDirectoryA(watched.c_str(), nullptr));
    onResumed_ = [&] { std::ofstream(watched + "\\again.txt") << "x"; };
    collectUntil(has({"RESUMED", ""}));
    const auto all = collectUntil(has({"ADDED", "again.txt"}));
    EXPECT_EQ(std::count(all.begin(), all.end(), Row{"LOST 6", ""}), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), Row{"RESUMED", ""}), 1);
}

// Makes every read armed while it lives fail with `code`, as the server or the network would.
struct ReadFault {
    explicit ReadFault(DWORD code) { setReadFaultForTests(code); }
    ~ReadFault() { setReadFaultForTests(0); }
    ReadFault(const ReadFault&) = delete;
    ReadFault& operator=(const ReadFault&) = delete;
};

// A server without change notification: Start does not fail and nothing goes blind; the source says so, so
// that the session polls, and stop() still ends the wait.
class ReaderWinRefused : public ReaderWin, public ::testing::WithParamInterface<DWORD> {};

TEST_P(ReaderWinRefused, WatchingGoesOnWithoutErrorAndTheSourceSaysItIsToBePolled) {
    const ReadFault fault(GetParam());
    ASSERT_TRUE(start(kNotifyFileName, true));
    EXPECT_TRUE(source_->notificationRefused());
    EXPECT_TRUE(watchOn());
    EXPECT_EQ(source_->next(batch_, Clock::now() + std::chrono::milliseconds(50)), Next::kDeadline);
    source_->stop();
    EXPECT_EQ(source_->next(batch_, Clock::now() + std::chrono::seconds(10)), Next::kStopped);
}

INSTANTIATE_TEST_SUITE_P(Codes, ReaderWinRefused,
                         ::testing::Values(DWORD{ERROR_INVALID_FUNCTION}, DWORD{ERROR_NOT_SUPPORTED}));

TEST_F(ReaderWin, AReadThatFailsForAnotherReasonIsStillAnError) {
    const ReadFault fault(ERROR_ACCESS_DENIED);
    const std::optional<StartError> failed = startOn(*source_, dir_.str(), false, kNotifyFileName);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, StartError::kWatch);
    EXPECT_EQ(failed->error.code, static_cast<int>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(failed->error.text, sysErrorMessage(static_cast<int>(ERROR_ACCESS_DENIED)));
    EXPECT_FALSE(source_->notificationRefused());
}

// A share that stops answering: one loss with the system's error, watching goes on while it is away (the
// source keeps trying), then one resumption when it answers, and its changes come as before.
class ReaderWinDropped : public ReaderWin, public ::testing::WithParamInterface<DWORD> {};

TEST_P(ReaderWinDropped, ALossWithTheErrorThenOneResumption) {
    ASSERT_TRUE(start(kNotifyFileName, false));
    std::vector<std::uint32_t> codes;
    {
        const ReadFault fault(GetParam());
        dir_.write("before.txt", "x");  // completes the read armed; arming the next one fails
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            ASSERT_EQ(source_->next(batch_, deadline), Next::kBatch) << ::testing::PrintToString(changes_);
            for (const Change& c : batch_.changes) {
                changes_.push_back(toRow(c));
                if (c.action == kActionChangesLost) {
                    codes.push_back(c.systemCode);
                }
            }
            if (!codes.empty()) {
                break;
            }
            ASSERT_TRUE(watchOn());
        }
        EXPECT_TRUE(watchOn());  // goes on while the share is away
    }
    EXPECT_EQ(codes, std::vector<std::uint32_t>{GetParam()});
    onResumed_ = [&] { dir_.write("after.txt", "x"); };
    const auto all = collectUntil(has({"ADDED", "after.txt"}));
    EXPECT_TRUE(
        inOrder(all, {{"ADDED", "before.txt"}, {"LOST 5", ""}, {"RESUMED", ""}, {"ADDED", "after.txt"}}))
        << ::testing::PrintToString(all);
    EXPECT_EQ(std::count(all.begin(), all.end(), Row{"LOST 5", ""}), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), Row{"RESUMED", ""}), 1);
}

INSTANTIATE_TEST_SUITE_P(Codes, ReaderWinDropped,
                         ::testing::Values(DWORD{ERROR_NETNAME_DELETED}, DWORD{ERROR_UNEXP_NET_ERR}));

}  // namespace
}  // namespace tarvex::watch
