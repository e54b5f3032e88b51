/*
 * Joins an EventRecorder, a WatchRecorder and a WatchSession and forwards the session's callbacks
 * to one MonitorObserver. start sets the recorder up from MonitorOptions and starts the session;
 * serve, called on the observer's thread after each wake, runs the queued call-overs, starts the
 * maker-naming link when wanted and passes its records into the JSON Lines. stop ends the session,
 * then the link. needsServeSoon is true while a link exists, so the caller waits briefly rather
 * than for the next wake-up.
 */
#include "monitor/monitor.h"

#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/local_time.h"
#include "records/event_recorder.h"
#include "records/event_recorder_watch.h"
#include "records/who_rows.h"

namespace tarvex {

// By default an ended watch is only reported as an error, in WatchRecorder's words.
void MonitorObserver::watchEnded(const std::string& why) {
    error(WatchRecorder::watchEndedText(why));
}

namespace {

// Rows go to the logs only: nobody looks at a list, and it would grow for as long as the watch runs.
class NoRows : public RowSink {
public:
    void appendRow(int, std::string_view, std::string_view, std::string_view, std::string_view) override {}
};

NoRows noRows;

}  // namespace

// A null `rows` sends rows to the shared NoRows, which drops them. Every hook captures `this`, so
// the session and recorders must not outlive the Monitor.
Monitor::Monitor(MonitorObserver& observer, RowSink* rows) : observer_(observer) {
    recorder_ = std::make_unique<EventRecorder>(RecorderConfig{});
    WatchRecorder::Hooks hooks;
    hooks.wakeMainThread = [this] { observer_.wake(); };
    hooks.subtreeTicked = [this] { return subtree_.load(); };
    hooks.setupProgress = [this](std::size_t done, std::size_t known) {
        observer_.setupProgress(done, known);
    };
    hooks.snapshotProgress = [this](std::size_t done, std::size_t known, bool finished) {
        observer_.pictureProgress(done, known, finished);
    };
    hooks.pollingInterval = [this](std::size_t folders, unsigned seconds) {
        observer_.pollingInterval(folders, seconds);
    };
    hooks.onError = [this](const std::string& text) { observer_.error(text); };
    hooks.watchEnded = [this](const std::string& why) { observer_.watchEnded(why); };
    hooks.noticeRecorded = [this](const watch::Change& notice, const std::string& words) {
        observer_.noticeRecorded(notice, words);
    };
    watchRecorder_ =
        std::make_unique<WatchRecorder>(*recorder_, rows != nullptr ? *rows : noRows, std::move(hooks));
    session_ = std::make_unique<watch::WatchSession>(*watchRecorder_);
}

Monitor::~Monitor() {
    // The watch's thread and the helper's first: they call back into what follows.
    session_.reset();
    whoLink_.reset();
}

void Monitor::announceStart() {
    session_->announceStart();
}

watch::StartResult Monitor::start(const MonitorOptions& options) {
    // Nothing of the monitor is read by another thread before the session runs but the subtree flag.
    options_ = options;
    // The session's thread reads subtree_ through subtreeTicked, which is why it is loaded
    // atomically; setSubtree can change it while the watch runs.
    subtree_ = options.subtree;
    whoWanted_ = options.who;
    recorder_->setLogHome(options.logHome);
    // The log names its own changes out: the watched folder as this watch names it.
    recorder_->setWatchDir(options.dir);
    recorder_->setDailyLog(options.dailyLog);
    recorder_->setJsonLines(options.jsonLines);
    // ISO 8601 times when asked for, otherwise dateTimeToStr's text.
    if (options.isoTimes) {
        recorder_->setTimeText(&isoDateTime);
    } else {
        recorder_->setTimeText([](const LocalDateTime& t) { return dateTimeToStr(t); });
    }
    session_->setExclusions(options.exclude);
    const watch::StartResult result = session_->start(options.dir, options.notifyFilter());
    if (result.started()) {
        observer_.wake();  // the helper, when asked for, starts on the face's thread
    }
    return result;
}

void Monitor::stop() {
    session_->stop();
    stopWho();
}

bool Monitor::running() const {
    return session_->running();
}

const std::string& Monitor::dailyLogName() const {
    return recorder_->dailyLogFileName();
}

void Monitor::setSubtree(bool on) {
    subtree_ = on;
}

void Monitor::setDailyLog(bool on) {
    recorder_->setDailyLog(on);
}

void Monitor::setJsonLines(bool on) {
    recorder_->setJsonLines(on);
}

// Turning it off stops the link at once; turning it on starts it now only while watching,
// otherwise serve starts it once the watch runs.
void Monitor::setWho(bool on) {
    whoWanted_ = on;
    options_.who = on;
    if (!on) {
        stopWho();
    } else if (running() && !whoLink_) {
        startWho();
    }
}

void Monitor::rowsCleared() {
    if (whoRows_) {
        whoRows_->clearRows();
    }
}

void Monitor::serve() {
    session_->serveCallOvers();
    // The link is started here, on the observer's thread, not on the thread that ran start.
    if (whoWanted_ && !whoLink_ && running()) {
        startWho();
    }
    serveWho();
}

bool Monitor::needsServeSoon() const {
    return whoLink_ != nullptr;
}

void Monitor::startWho() {
    // Any earlier link and its rows go first, their held JSON lines written.
    stopWho();
    whoRows_ = std::make_unique<WhoRows>(WhoRows::Hooks{
        [this] { return observer_.lastRowKey(); },
        [this](std::uint64_t key, const watch::Maker& maker) { observer_.rowNamed(key, maker); }});
    recorder_->setWho(whoRows_.get());
    // The link's thread asks for the face's thread.
    whoLink_ = std::make_unique<watch::WhoLink>(options_.dir, [this] { observer_.wake(); });
    // Cleared so that the first serveWho reports the state even when it equals the last one seen.
    whoStateSaid_ = false;
    serveWho();
}

void Monitor::stopWho() {
    // The link goes first so that no more records arrive; then the lines still held for makers are
    // written, with `true`, before the rows go.
    whoLink_.reset();
    if (whoRows_) {
        try {
            recorder_->WriteHeldJson(true);
        } catch (const Error& e) {
            observer_.error(e.what());
        }
        recorder_->setWho(nullptr);
        whoRows_.reset();
    }
}

void Monitor::serveWho() {
    if (!whoLink_) {
        return;
    }
    whoRows_->recordsArrived(whoLink_->take());
    try {
        recorder_->WriteHeldJson();
    } catch (const Error& e) {
        observer_.error(e.what());
    }
    const watch::WhoState state = whoLink_->state();
    // The observer hears of a state only on the first serve after a start or when its kind, lost
    // count or folder count changes.
    if (!whoStateSaid_ || state.kind != whoState_.kind || state.lost != whoState_.lost ||
        state.folders != whoState_.folders) {
        whoStateSaid_ = true;
        whoState_ = state;
        observer_.whoStateChanged(state);
    }
}

}  // namespace tarvex
