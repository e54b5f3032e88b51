#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"
#include "records/event_recorder.h"
#include "records/row.h"
#include "records/row_store.h"
#include "watch/change.h"
#include "watch/watch_host.h"

namespace tarvex {

// The recorder of a watch session, with or without a window: it implements the session's host. On the wait
// thread it turns each batch of changes into typed rows (texts made once, the kind as the system reported
// it, no system call); on the main thread it hands them to the recorder's sinks: the list, and the daily
// log and JSON Lines in one write each per batch. Errors the user must see (a daily log line that could not
// be written; the rows stay in the feed) go to one callback. Nothing here knows of Qt.
//
// Use: make an EventRecorder (from its RecorderConfig) and a RowSink (the list); make a
// WatchRecorder over them with its hooks; give it to a WatchSession as its host; have the main thread call
// the session's serveCallOvers() whenever wakeMainThread asks for it.
class WatchRecorder : public watch::WatchHost {
public:
    struct Hooks {
        // Wait thread: have the main thread call the session's serveCallOvers() soon.
        std::function<void()> wakeMainThread;
        // Any thread: whether the subtree is to be watched (read at each arming).
        std::function<bool()> subtreeTicked;
        // Wait thread: progress of the snapshot at Start (may be left empty).
        std::function<void(std::size_t dirsDone, std::size_t dirsKnown, bool finished)> snapshotProgress;
        // Main thread: the text of an error the user must see, in the system code page (may be left empty).
        std::function<void(const std::string& text)> onError;
        // Wait thread: how many folders are polled and how often (0, 0: none any more; may be left empty).
        std::function<void(std::size_t folders, unsigned seconds)> pollingInterval;
        // Main thread: the wait thread ended on an error and nothing more is watched (may be left empty: the
        // text then goes to onError).
        std::function<void(const std::string& why)> watchEnded;
        // The thread that runs Start: progress of the watch set-up (may be left empty).
        std::function<void(std::size_t dirsDone, std::size_t dirsKnown)> setupProgress;
        // Main thread, once the batch is recorded: a row of the watch's own (changes missed, watching
        // resumed, a folder polled) and what it says, in UTF-8 (may be left empty).
        std::function<void(const watch::Change& notice, const std::string& words)> noticeRecorded;
    };

    WatchRecorder(EventRecorder& recorder, RowSink& rows, Hooks hooks);

    // What the user is told when the watch ended on an error (`why` in the system code page): in the code
    // page.
    static std::string watchEndedText(const std::string& why);

    void PrepareChanges(const std::vector<watch::Change>& changes) override;
    void RecordChanges(const std::vector<watch::Change>& changes) override;
    void WatchEnded(const std::string& why) noexcept override;
    void SetupProgress(std::size_t dirsDone, std::size_t dirsKnown) override;
    void SnapshotProgress(std::size_t dirsDone, std::size_t dirsKnown, bool finished) override;
    void PollingInterval(std::size_t folders, unsigned seconds) override;
    bool subtreeTicked() const override;
    void wakeMainThread() override;

private:
    // The time text of a clock reading, made once a second and kept for the batch.
    std::string_view timeText(const LocalDateTime& now);

    EventRecorder& recorder_;
    RowSink& rows_;
    Hooks hooks_;
    std::vector<Row> ready_;         // the prepared batch's rows
    std::deque<std::string> times_;  // their time texts (a deque: the rows' views stay valid as it grows)
    LocalDateTime timeOfText_{};
    bool timeTextValid_ = false;
};

}  // namespace tarvex
