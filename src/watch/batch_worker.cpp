#include "watch/batch_worker.h"

#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "watch/poll/poller.h"
#include "watch/snapshot/recovery.h"

namespace tarvex::watch {

namespace {

// How often the snapshot's progress is passed on.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

}  // namespace

BatchWorker::BatchWorker(WatchHost& host, BatchWorkerParts parts) : host_(host), parts_(std::move(parts)) {}

BatchWorker::~BatchWorker() {
    join();
}

void BatchWorker::start() {
    thread_ = std::thread([this] { run(); });
}

void BatchWorker::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BatchWorker::run() {
    // An error that ends the worker (a decode pass that raised, no memory for a comparison) is told to the
    // host; the session keeps running until Stop.
    try {
        loop();
    } catch (const std::exception& e) {
        reportEnd(e.what());
    } catch (...) {
        reportEnd("Unknown error");
    }
    parts_.callOver.markEnded();
}

void BatchWorker::reportEnd(const std::string& why) {
    try {
        parts_.callOver.run([this, &why] { host_.WatchEnded(why); }, [this] { host_.wakeMainThread(); });
    } catch (const std::bad_alloc&) {
        // Not even the request to say so could be made: the worker ends as it would have.
    }
}

ScanControl BatchWorker::scanControl() {
    ScanControl control;
    control.cancel = parts_.stopping;
    control.exclude = parts_.exclude;
    return control;
}

void BatchWorker::buildSnapshot() {
    ScanControl control = scanControl();
    auto last = std::chrono::steady_clock::now();
    control.progress = [this, &last](std::size_t done, std::size_t known) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last >= kProgressEvery) {
            last = now;
            host_.SnapshotProgress(done, known, false);
        }
    };
    const ScanStats stats = parts_.recovery->build(control);
    host_.SnapshotProgress(stats.dirs, stats.dirs, true);
}

void BatchWorker::record(const std::vector<Change>& changes) {
    host_.PrepareChanges(changes);
    parts_.callOver.run([this, &changes] { host_.RecordChanges(changes); },
                        [this] { host_.wakeMainThread(); });
}

void BatchWorker::recover(const std::string& relDir) {
    const std::vector<Change> found = parts_.recovery->recover(relDir, scanControl());
    // A comparison cut short by Stop is not the whole truth: nothing of it is recorded.
    if (found.empty() || stopping()) {
        return;
    }
    record(found);  // as ordinary changes, right after the row that said they were missed
}

void BatchWorker::loop() {
    if (parts_.recovery != nullptr) {
        // The source already watches: what changes meanwhile waits in it and is applied after the scan, each
        // change fitted to the picture like any change queued before a comparison.
        buildSnapshot();
        if (parts_.poller != nullptr && !stopping()) {
            parts_.poller->start();
        }
    }
    bool watching = true;
    for (;;) {
        const auto due =
            parts_.poller != nullptr ? parts_.poller->due() : ChangeSource::Clock::time_point::max();
        switch (parts_.source.next(batch_, due)) {
            case ChangeSource::Next::kStopped:
                if (pollingSaid_.first != 0) {
                    host_.PollingInterval(0, 0);
                }
                return;
            case ChangeSource::Next::kDeadline:
                poll();
                break;
            case ChangeSource::Next::kBatch:
                // After the source could not watch on, what it still hands over is covered by the loss said
                // then.
                if (watching) {
                    apply();
                    watching = keepWatching();
                }
                break;
        }
    }
}

void BatchWorker::apply() {
    if (parts_.exclude != nullptr) {
        leaveOut(*parts_.exclude, batch_.changes);  // where the system could not leave them out
    }
    std::optional<std::string> rescan;
    if (parts_.recovery != nullptr) {
        rescan = parts_.recovery->apply(batch_.changes, scanControl());
    }
    host_.PrepareChanges(batch_.changes);
    parts_.callOver.run([this] { ProcessNotifications(); }, [this] { host_.wakeMainThread(); });
    if (rescan && !stopping()) {
        recover(*rescan);
        if (rescan->empty() && parts_.poller != nullptr) {
            parts_.poller->rootBack();  // the whole tree compared: shares included
        }
    }
}

bool BatchWorker::keepWatching() {
    const bool subtree = host_.subtreeTicked();
    const Status watching = parts_.source.keepWatching(subtree);
    if (!watching) {
        // Nothing more comes: say so, and wait for Stop.
        Change loss{kActionChangesLost, {}, true, LossReason::kReadFailed};
        loss.systemCode = static_cast<std::uint32_t>(watching.error().code);
        record({loss});
        return false;
    }
    if (parts_.recovery != nullptr) {
        // After the source watches them: what the snapshot then takes in of the folders below, it holds
        // before any change there is read.
        parts_.recovery->followSubtree(subtree, scanControl());
    }
    return true;
}

void BatchWorker::poll() {
    if (parts_.recovery == nullptr || parts_.poller == nullptr) {
        return;
    }
    const std::vector<Change> found = parts_.poller->poll(*parts_.recovery, scanControl());
    // A comparison cut short by Stop is not the whole truth: nothing of it is recorded.
    if (stopping()) {
        return;
    }
    const std::size_t folders = parts_.poller->folderCount();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(parts_.poller->interval()).count();
    const std::pair<std::size_t, unsigned> now{folders, folders != 0 ? static_cast<unsigned>(seconds) : 0};
    if (now != pollingSaid_) {
        pollingSaid_ = now;
        host_.PollingInterval(now.first, now.second);
    }
    if (!found.empty()) {
        record(found);
    }
}

void BatchWorker::ProcessNotifications() {
    host_.RecordChanges(batch_.changes);
}

}  // namespace tarvex::watch
