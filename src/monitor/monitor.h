#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "monitor/monitor_observer.h"
#include "monitor/monitor_options.h"
#include "records/row_store.h"
#include "watch/watch_session.h"

namespace tarvex {

class EventRecorder;
class WatchRecorder;
class WhoRows;

// The core assembled once, for the window and the service alike: the watch session, the recorder of its rows
// (the list, the daily log, JSON Lines), the names left out, and the helper that names who made each change.
// A face builds MonitorOptions, starts and stops the monitor, serves it on its own thread when told to, and
// shows or prints what the observer hears. Nothing here knows of Qt.
//
// Threads: start() may run on another thread than the rest (the window keeps painting while a large tree is
// set up), after announceStart() on the face's thread; stop() may come at any moment of it and cancels it.
// Everything else runs on the face's thread.
class Monitor {
public:
    // `rows`: the list the rows go to besides the logs (none: the logs only).
    explicit Monitor(MonitorObserver& observer, RowSink* rows = nullptr);
    ~Monitor();  // stops a running watch: no thread outlives the monitor
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Says that start() is about to run on another thread: a stop() from now on cancels it.
    void announceStart();
    // Watches as `options` say. Failures leave nothing running; the result names why (a system text). The
    // helper for makers, when asked for, starts at the next serve().
    watch::StartResult start(const MonitorOptions& options);
    // Ends the watch and the helper; the rows of changes made before it are recorded first.
    void stop();
    bool running() const;

    // The face's thread, after each wake() and, while needsServeSoon(), within a quarter of a second: records
    // what the watch made, takes the helper's records, writes JSON lines whose makers have come or whose time
    // is up.
    void serve();
    bool needsServeSoon() const;

    // The choices a running watch follows at once.
    void setSubtree(bool on);  // any thread; from the next arming of the watch
    void setDailyLog(bool on);
    void setJsonLines(bool on);
    void setWho(bool on);  // starts or ends the helper beside a running watch
    // The list was cleared: rows waiting for their makers are forgotten.
    void rowsCleared();

    // The options of the latest start().
    const MonitorOptions& options() const { return options_; }
    bool subtree() const { return subtree_.load(); }
    // The daily log most recently written (empty until then).
    const std::string& dailyLogName() const;

private:
    void startWho();
    void stopWho();
    void serveWho();

    MonitorObserver& observer_;
    MonitorOptions options_;
    std::atomic<bool> subtree_{true};
    std::atomic<bool> whoWanted_{false};
    std::unique_ptr<EventRecorder> recorder_;
    std::unique_ptr<WatchRecorder> watchRecorder_;
    std::unique_ptr<WhoRows> whoRows_;
    std::unique_ptr<watch::WhoLink> whoLink_;
    bool whoStateSaid_ = false;
    watch::WhoState whoState_;
    // Declared last: ended first, so its thread never reaches what is above.
    std::unique_ptr<watch::WatchSession> session_;
};

}  // namespace tarvex
