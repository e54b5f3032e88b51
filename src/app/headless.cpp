#include "app/headless.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/stop_signal.h"
#include "platform/data_location.h"
#include "records/event_recorder.h"
#include "records/event_recorder_watch.h"
#include "settings/settings.h"
#include "watch/watch_session.h"
#include "who/who_link.h"

namespace tarvex {

namespace {

void sayError(const std::string& text) {
    std::fputs(("QimTarvex: " + text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// Rows go to the logs only: nobody looks at a list here, and it would grow for as long as the service runs.
class NoRows : public RowSink {
public:
    void appendRow(int, std::string_view, std::string_view, std::string_view, std::string_view) override {}
};

// The main thread's loop: it serves the wait thread's call-overs until asked to stop.
class MainLoop {
public:
    void wake() {
        const std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
        changed_.notify_one();
    }
    void requestStop() {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_one();
    }
    // Waits for a wake-up (true) or the request to stop (false); with `soon`, no longer than a moment (held
    // JSON lines are due).
    bool next(bool soon = false) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (soon) {
            changed_.wait_for(lock, std::chrono::milliseconds(250), [this] { return woken_ || stop_; });
        } else {
            changed_.wait(lock, [this] { return woken_ || stop_; });
        }
        woken_ = false;
        return !stop_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    bool stop_ = false;
};

std::string withSeparator(std::string dir) {
    if (!dir.empty() && dir.back() != '/' && dir.back() != kPathSeparator) {
        dir += kPathSeparator;
    }
    return dir;
}

watch::EventBoxes boxesOf(const Settings& s) {
    // The check boxes' tags: 1 file names, 2 creation, 3 directory names, 4 last write, 5 attributes,
    // 6 security, 7 size, 8 last access.
    watch::EventBoxes b;
    b.fileName = s.FEventOptions[1];
    b.creation = s.FEventOptions[2];
    b.dirName = s.FEventOptions[3];
    b.lastWrite = s.FEventOptions[4];
    b.attributes = s.FEventOptions[5];
    b.security = s.FEventOptions[6];
    b.size = s.FEventOptions[7];
    b.lastAccess = s.FEventOptions[8];
    return b;
}

std::string whoStateText(const watch::WhoState& s) {
    std::string why;
    switch (s.kind) {
        case watch::WhoState::kUnavailable:
            why = s.error != 0
                      ? "the helper could not be started (" + std::string(std::strerror(s.error)) + ")"
                      : "not allowed (the helper must run as root)";
            break;
        case watch::WhoState::kDenied:
            why = "the calling user may not read the folder";
            break;
        case watch::WhoState::kUnsupported:
            why = "this file system does not report them (FUSE, overlayfs)";
            break;
        case watch::WhoState::kNoSystem:
            why = "this system does not report them";
            break;
        default:
            why = "the helper has ended";
            break;
    }
    return s.text.empty() ? why : why + ": " + s.text;
}

}  // namespace

int runHeadless(const WatchOptions& options) {
    MainLoop loop;
    // First, before any thread: the signals are taken by this one's thread alone.
    const StopSignal stopSignal([&loop] { loop.requestStop(); });

    // The user's folders only where an option does not name the place: a service's user may have none.
    const auto location = [] { return dataLocation(); };
    const std::string iniPath =
        options.settingsFile ? *options.settingsFile : location().settingsDir + kSettingsFileName;
    Settings settings = LoadSettings(iniPath);
    const bool subtree = options.subtree.value_or(settings.FEventOptions[9]);
    const std::uint32_t filter = watch::buildNotifyFilter(options.events.value_or(boxesOf(settings)));
    settings.FAutoSave = options.dailyLog.value_or(settings.FAutoSave);
    settings.FJsonLines = options.jsonLines.value_or(settings.FJsonLines);
    const std::string logHome = options.logDir ? withSeparator(*options.logDir) : location().logHome;
    if (filter == 0) {
        sayError("no kind of change is chosen (--events, or the Event section of " + iniPath + ")");
        return 1;
    }

    EventRecorder recorder(logHome, settings.FAutoSave);
    recorder.FJsonLines = &settings.FJsonLines;
    recorder.watchDir = options.dir;
    NoRows rows;
    WatchRecorder::Hooks hooks;
    hooks.wakeMainThread = [&loop] { loop.wake(); };
    hooks.subtreeTicked = [subtree] { return subtree; };
    // A log that cannot be written is said once per run of failures, and the watch goes on: the next write
    // may succeed.
    std::string lastFailure;
    const auto logFailed = [&lastFailure](const std::string& text) {
        if (text != lastFailure) {
            lastFailure = text;
            sayError("cannot write the log: " + text);
        }
    };
    hooks.onError = logFailed;
    // A watch that ended on an error leaves the service blind: it says why and ends with the status of a
    // watch that could not be made, so that its supervisor starts it again.
    bool ended = false;
    hooks.watchEnded = [&ended, &loop](const std::string& why) {
        sayError("the watch of the folder ended: " + why);
        ended = true;
        loop.requestStop();
    };
    // Start's picture of the tree: a change made while it is read is in it or a row; from its end on every
    // change is a row. Said so that whoever reads the output knows from when.
    hooks.snapshotProgress = [](std::size_t dirsDone, std::size_t, bool finished) {
        if (finished) {
            std::printf("QimTarvex: the tree is read (%zu folders); every change from now on is recorded\n",
                        dirsDone);
            std::fflush(stdout);
        }
    };
    WatchRecorder host(recorder, rows, std::move(hooks));
    watch::WatchSession session(host);
    const watch::StartResult started = session.start(options.dir, filter);
    if (!started.started()) {
        sayError("cannot watch " + options.dir + ": " + started.errorText);
        return 1;
    }
    std::printf("QimTarvex: watching %s%s; logs in %sLog%c (%s%s)\n", options.dir.c_str(),
                subtree ? " and its subfolders" : "", logHome.c_str(), kPathSeparator,
                settings.FAutoSave ? "daily log" : "no daily log", settings.FJsonLines ? ", JSON Lines" : "");
    std::fflush(stdout);
    // The makers of changes: JSON lines wait for them a moment (rows have no list here).
    std::unique_ptr<WhoRows> who;
    std::unique_ptr<watch::WhoLink> link;
    watch::WhoState::Kind saidState = watch::WhoState::kStarting;
    if (options.who.value_or(settings.FWho)) {
        who = std::make_unique<WhoRows>(WhoRows::Hooks{});
        recorder.FWho = who.get();
        link = std::make_unique<watch::WhoLink>(options.dir, [&loop] { loop.wake(); });
        if (!settings.FJsonLines) {
            sayError("--who names makers in the JSON Lines only, which are off (--json-lines)");
        }
    }
    const auto serveWho = [&] {
        if (!link) {
            return;
        }
        who->recordsArrived(link->take());
        const watch::WhoState state = link->state();
        if (state.kind != saidState) {
            saidState = state.kind;
            if (state.kind == watch::WhoState::kRunning) {
                std::printf("QimTarvex: naming the makers of changes (%llu folders known)\n",
                            static_cast<unsigned long long>(state.folders));
                std::fflush(stdout);
            } else {
                sayError("makers of changes not available: " + whoStateText(state));
            }
        }
        try {
            recorder.WriteHeldJson();
        } catch (const Error& e) {
            logFailed(e.what());
        }
    };
    while (loop.next(who && who->holding())) {
        session.serveCallOvers();
        serveWho();
    }
    session.stop();
    if (who) {
        serveWho();
        try {
            recorder.WriteHeldJson(true);
        } catch (const Error& e) {
            logFailed(e.what());
        }
    }
    std::printf("QimTarvex: stopped watching %s\n", options.dir.c_str());
    std::fflush(stdout);
    if (ended) {
        return 1;
    }
    return 0;
}

}  // namespace tarvex
