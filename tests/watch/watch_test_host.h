#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "watch/notify_filter.h"
#include "watch/watch_session.h"

namespace tarvex::watch::testing {

// The filter most session tests watch with: names, size and last write.
inline constexpr std::uint32_t kNamesAndWrites =
    kNotifyFileName | kNotifyDirName | kNotifySize | kNotifyLastWrite;

// Makes an empty file: one creation, no write.
inline void create(const std::filesystem::path& p) {
    std::ofstream{p};
}

using Change = std::pair<std::string, std::string>;  // action name, relative name
using Changes = std::vector<Change>;

// A window stand-in: records changes, answers the subtree box, and runs a main-thread loop that serves the
// session's call-overs when woken.
class TestHost : public WatchHost {
public:
    void RecordChanges(const std::vector<watch::Change>& batch) override {
        for (const watch::Change& c : batch) {
            if (c.isNotice()) {
                RecordNotice(c);
            } else {
                RecordChange(actionName(c.action), rowName(c.name));
                dirs.push_back(c.isDir);
            }
        }
    }
    void RecordChange(std::string_view action, std::string_view name) {
        ++calls;
        if (throwOnRecord) {
            throw Error("cannot record");
        }
        changes.emplace_back(std::string(action), std::string(name));
    }
    // A notice joins the changes as ("LOST", dir) or ("RESUMED", dir), so that its place among them shows.
    void RecordNotice(const watch::Change& notice) {
        notices.push_back(notice);
        changes.emplace_back(notice.action == kActionChangesLost ? "LOST" : "RESUMED", rowName(notice.name));
        dirs.push_back(true);
    }
    void WatchEnded(const std::string& why) noexcept override { ended.push_back(why); }
    void SnapshotProgress(std::size_t, std::size_t, bool finished) override {
        if (finished) {
            snapshotBuilt = true;
        }
    }
    bool subtreeTicked() const override { return subtree.load(); }
    void wakeMainThread() override {
        {
            std::lock_guard lock(m_);
            woken_ = true;
        }
        cv_.notify_all();
    }

    // Serves call-overs until `done` holds or `timeout` passes; the result is `done()`.
    bool pumpUntil(WatchSession& session, const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            session.serveCallOvers();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::unique_lock lock(m_);
            cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return woken_; });
            woken_ = false;
        }
    }
    // Waits (without serving) until the session has asked for a call-over: its worker is blocked in it.
    bool waitForCallOver(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, [this] { return woken_; });
    }
    void pumpFor(WatchSession& session, std::chrono::milliseconds span) {
        pumpUntil(
            session, [] { return false; }, span);
    }
    bool has(const Change& c) const {
        for (const auto& x : changes) {
            if (x == c) {
                return true;
            }
        }
        return false;
    }
    // True when every one of `wanted` has arrived, in this order (others may lie between).
    bool hasInOrder(const Changes& wanted) const {
        std::size_t i = 0;
        for (const auto& x : changes) {
            if (i < wanted.size() && x == wanted[i]) {
                ++i;
            }
        }
        return i == wanted.size();
    }

    Changes changes;         // main thread only
    std::vector<bool> dirs;  // the reported kind of each change
    std::vector<watch::Change> notices;
    std::vector<std::string> ended;  // why the worker ended early, main thread only
    int calls = 0;
    bool throwOnRecord = false;
    std::atomic<bool> subtree{true};
    std::atomic<bool> snapshotBuilt{false};

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool woken_ = false;
};

// The test host of polled folders: the polling's own row as ("POLLED", folder), and what the status bar is
// told.
class PollHost : public TestHost {
public:
    void RecordChanges(const std::vector<watch::Change>& batch) override {
        for (const watch::Change& c : batch) {
            if (c.action == kActionPolled) {
                notices.push_back(c);
                changes.emplace_back("POLLED", c.name);
                dirs.push_back(true);
            } else {
                TestHost::RecordChanges({c});
            }
        }
    }
    void PollingInterval(std::size_t folders, unsigned seconds) override {
        polledFolders = folders;
        polledEvery = seconds;
    }
    // Serves call-overs until `row` has arrived; false after `limit`.
    bool waitFor(WatchSession& session, const Change& row,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return pumpUntil(
            session, [&] { return has(row); }, limit);
    }
    std::atomic<std::size_t> polledFolders{0};
    std::atomic<unsigned> polledEvery{0};
};

}  // namespace tarvex::watch::testing
