#include "watch/wait_thread.h"

#include <chrono>
#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include "watch/poll/poller.h"
#include "watch/snapshot/recovery.h"

namespace tarvex::watch {

namespace {

// How often the snapshot's progress is passed on.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

}  // namespace

TWaitThread::TWaitThread(WatchHost& monitor, WaitThreadParts parts)
    : FMonitor(monitor), parts_(std::move(parts)) {}

TWaitThread::~TWaitThread() {
    join();
}

void TWaitThread::Resume() {
    thread_ = std::thread([this] { run(); });
}

void TWaitThread::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TWaitThread::run() {
    // An error that ends the thread (a decode pass that raised, no memory for a comparison) is told to the
    // host; the session keeps running until Stop.
    try {
        Execute();
    } catch (const std::exception& e) {
        reportEnd(e.what());
    } catch (...) {
        reportEnd("Unknown error");
    }
    parts_.callOver.markEnded();
}

void TWaitThread::reportEnd(const std::string& why) {
    try {
        parts_.callOver.run([this, &why] { FMonitor.WatchEnded(why); },
                            [this] { FMonitor.wakeMainThread(); });
    } catch (const std::bad_alloc&) {
        // Not even the request to say so could be made: the thread ends as it would have.
    }
}

ScanControl TWaitThread::scanControl() {
    ScanControl control;
    control.cancel = parts_.stopping;
    control.exclude = parts_.exclude;
    return control;
}

void TWaitThread::buildSnapshot() {
    ScanControl control = scanControl();
    auto last = std::chrono::steady_clock::now();
    control.progress = [this, &last](std::size_t done, std::size_t known) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last >= kProgressEvery) {
            last = now;
            FMonitor.SnapshotProgress(done, known, false);
        }
    };
    const ScanStats stats = parts_.recovery->build(control);
    FMonitor.SnapshotProgress(stats.dirs, stats.dirs, true);
}

void TWaitThread::recover(const std::string& relDir) {
    const std::vector<Change> found = parts_.recovery->recover(relDir, scanControl());
    // A comparison cut short by Stop is not the whole truth: nothing of it is recorded.
    if (found.empty() || Terminated || (parts_.stopping != nullptr && parts_.stopping->load())) {
        return;
    }
    // Recorded as ordinary changes, right after the row that said they were missed.
    FMonitor.PrepareChanges(found);
    const auto pass = [this, &found] { FMonitor.RecordChanges(found); };
    parts_.callOver.run(pass, [this] { FMonitor.wakeMainThread(); });
}

void TWaitThread::Execute() {
    const auto pass = [this] { ProcessNotifications(); };
    const auto wake = [this] { FMonitor.wakeMainThread(); };
    if (parts_.recovery != nullptr) {
        // The read is already armed: what changes meanwhile waits in it and is applied after the scan, each
        // change fitted to the picture like any change queued before a comparison.
        buildSnapshot();
        if (parts_.poller != nullptr && !Terminated) {
            parts_.poller->start();
        }
    }
    while (!Terminated) {
        std::uint32_t count = 0;
        std::uintptr_t key = 0;
        // A failed wait leaves the key 0 and ends the loop instead of spinning on a port that is gone.
        parts_.reader.waitCompletion(count, key);
        if (key == Poller::kPollKey) {
            poll();  // the read stays armed
            continue;
        }
        if (key != 0) {
            if (parts_.exclude != nullptr) {
                leaveOut(*parts_.exclude, parts_.batch.changes);  // where the system could not leave them out
            }
            std::optional<std::string> rescan;
            if (parts_.recovery != nullptr) {
                rescan = parts_.recovery->apply(parts_.batch.changes, scanControl());
            }
            FMonitor.PrepareChanges(parts_.batch.changes);
            parts_.callOver.run(pass, wake);
            if (rescan && !Terminated) {
                recover(*rescan);
                if (rescan->empty() && parts_.poller != nullptr) {
                    parts_.poller->rootBack();  // the whole tree compared: shares included
                }
            }
            if (const Status armed = parts_.arm(); !armed) {
                // No completion follows: say so, and wait for the stop packet.
                Change loss{kActionChangesLost, {}, true, LossReason::kReadFailed};
                loss.systemCode = static_cast<std::uint32_t>(armed.error().code);
                const std::vector<Change> notice{loss};
                FMonitor.PrepareChanges(notice);
                parts_.callOver.run([this, &notice] { FMonitor.RecordChanges(notice); }, wake);
            }
        } else {
            Terminate();
        }
    }
    if (pollingSaid_.first != 0) {
        FMonitor.PollingInterval(0, 0);
    }
}

void TWaitThread::poll() {
    if (parts_.recovery == nullptr || parts_.poller == nullptr) {
        return;
    }
    const std::vector<Change> found = parts_.poller->poll(*parts_.recovery, scanControl());
    // A comparison cut short by Stop is not the whole truth: nothing of it is recorded.
    if (Terminated || (parts_.stopping != nullptr && parts_.stopping->load())) {
        return;
    }
    const std::size_t folders = parts_.poller->folderCount();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(parts_.poller->interval()).count();
    const std::pair<std::size_t, unsigned> now{folders, folders != 0 ? static_cast<unsigned>(seconds) : 0};
    if (now != pollingSaid_) {
        pollingSaid_ = now;
        FMonitor.PollingInterval(now.first, now.second);
    }
    if (found.empty()) {
        return;
    }
    FMonitor.PrepareChanges(found);
    parts_.callOver.run([this, &found] { FMonitor.RecordChanges(found); },
                        [this] { FMonitor.wakeMainThread(); });
}

void TWaitThread::ProcessNotifications() {
    FMonitor.RecordChanges(parts_.batch.changes);
}

}  // namespace tarvex::watch
