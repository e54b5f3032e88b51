#include "app/headless.h"

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "app/stop_signal.h"
#include "monitor/monitor.h"
#include "platform/data_location.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "platform/service_notify.h"
#include "settings/settings.h"
#include "watch/loss_reason_word.h"

namespace tarvex {

namespace {

// The syslog priorities of the service's lines: what went wrong, changes it could not see, and the rest.
enum class Priority { kError = 3, kWarning = 4, kInfo = 6 };

// Errors and losses on standard error, the rest on standard output; in the journal each line carries its
// priority, so that `journalctl -p warning` shows what an admin must look at.
void sayAt(Priority priority, const std::string& text) {
    static const bool journal = toTheJournal();
    std::FILE* stream = priority == Priority::kInfo ? stdout : stderr;
    const std::string prefix =
        journal ? "<" + std::to_string(static_cast<int>(priority)) + ">" : std::string();
    std::fputs((prefix + "QimTarvex: " + text + "\n").c_str(), stream);
    std::fflush(stream);
}

void sayError(const std::string& text) {
    sayAt(Priority::kError, text);
}

void say(const std::string& text) {
    sayAt(Priority::kInfo, text);
}

std::string folders(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " folder" : " folders");
}

// The main thread's loop: it serves the monitor until asked to stop.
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
    // Waits for a wake-up (true) or the request to stop (false); with `soon`, no longer than a moment (JSON
    // lines wait for their makers).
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
    bool stopping() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    bool stop_ = false;
};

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

// What the service prints of what the monitor says: progress and notices on standard output, what went wrong
// on standard error. Lines are printed on the main thread alone, so they come in the order things happened.
class ServiceFace : public MonitorObserver {
public:
    ServiceFace(MainLoop& loop, std::string dir) : loop_(loop), dir_(std::move(dir)) {}

    void wake() override { loop_.wake(); }
    void pictureProgress(std::size_t dirsDone, std::size_t, bool finished) override {
        if (finished) {
            const std::lock_guard<std::mutex> lock(mutex_);
            pictureDirs_ = dirsDone;
            pictureTaken_ = true;
            loop_.wake();
        }
    }
    void pollingInterval(std::size_t count, unsigned seconds) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        polling_ = {count, seconds};
        pollingChanged_ = true;
        loop_.wake();
    }
    void noticeRecorded(const watch::Change& c, const std::string&) override {
        const std::string dir = c.name.empty() ? std::string("the watched folder") : c.name;
        switch (c.action) {
            case watch::kActionWatchResumed:
                say("watching " + dir + " again; its changes since are compared and recorded");
                break;
            case watch::kActionPolled:
                break;  // said with the polling interval
            default:
                sayAt(Priority::kWarning,
                      "changes missed in " + dir + " (" + std::string(watch::lossReasonWord(c.reason)) +
                          (c.lost != 0 ? ", " + std::to_string(c.lost) + " changes" : std::string()) + ")");
                break;
        }
    }
    // A log that cannot be written is said once per run of failures, and the watch goes on: the next write
    // may succeed.
    void error(const std::string& text) override {
        if (text != lastFailure_) {
            lastFailure_ = text;
            sayError("cannot write the log: " + text);
        }
    }
    // A watch that ended on an error leaves the service blind: it says why and ends with the status of a
    // watch that could not be made, so that its supervisor starts it again.
    void watchEnded(const std::string& why) override {
        sayError("the watch of the folder ended: " + why);
        ended = true;
        loop_.requestStop();
    }
    void whoStateChanged(const watch::WhoState& state) override {
        if (state.kind == saidWho_) {
            return;
        }
        saidWho_ = state.kind;
        if (state.kind == watch::WhoState::kRunning) {
            say("naming the makers of changes (" + folders(state.folders) + " known)");
        } else if (state.kind != watch::WhoState::kStarting) {
            sayError("makers of changes not available: " + whoStateText(state));
        }
    }

    // Main thread, after "watching": what the watch's own threads told since.
    void sayWhatCame() {
        std::size_t dirs = 0;
        bool taken = false;
        bool pollingChanged = false;
        std::pair<std::size_t, unsigned> polling;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            taken = pictureTaken_ && !pictureSaid_;
            pictureSaid_ = pictureSaid_ || pictureTaken_;
            dirs = pictureDirs_;
            pollingChanged = pollingChanged_;
            pollingChanged_ = false;
            polling = polling_;
        }
        if (taken) {
            say("the tree is read (" + folders(dirs) + "); every change from now on is recorded");
            // Ready for the service manager once no change can pass unrecorded.
            notifyServiceManager("READY=1\nSTATUS=watching " + dir_ + " (" + folders(dirs) + ")");
        }
        if (pollingChanged) {
            if (polling.first == 0) {
                say("no folder is polled any more");
            } else {
                sayAt(Priority::kWarning,
                      "polling " + folders(polling.first) +
                          " whose file system reports nothing of others' changes: compared "
                          "every " +
                          std::to_string(polling.second) + " s");
            }
        }
    }

    bool ended = false;

private:
    MainLoop& loop_;
    const std::string dir_;
    std::mutex mutex_;
    std::size_t pictureDirs_ = 0;
    bool pictureTaken_ = false;
    bool pictureSaid_ = false;
    std::pair<std::size_t, unsigned> polling_{0, 0};
    bool pollingChanged_ = false;
    std::string lastFailure_;
    watch::WhoState::Kind saidWho_ = watch::WhoState::kStarting;
};

std::string withSeparator(std::string dir) {
    if (!dir.empty() && dir.back() != '/' && dir.back() != kPathSeparator) {
        dir += kPathSeparator;
    }
    return dir;
}

}  // namespace

int runHeadless(const WatchOptions& command) {
#ifndef _WIN32
    // The user's locale for the texts of rows and logs, as the window has it; where none applies (a service
    // manager's C locale), times are written in ISO 8601.
    std::setlocale(LC_ALL, "");
#endif
    MainLoop loop;
    // First, before any thread: the signals are taken by this one's thread alone.
    const StopSignal stopSignal([&loop] { loop.requestStop(); });

    // The user's folders only where an option does not name the place: a service's user may have none.
    const auto location = [] { return dataLocation(); };
    const std::string iniPath =
        command.settingsFile ? *command.settingsFile : location().settingsDir + kSettingsFileName;
    // A settings file named on the command line that is not there is a mistake, not a reason for defaults.
    if (command.settingsFile && !isExistingNonDirectory(*command.settingsFile)) {
        sayError("--settings " + *command.settingsFile + ": no such file");
        return 2;
    }
    const Settings settings = LoadSettings(iniPath);
    MonitorOptions options =
        monitorOptions(settings, command.logDir ? withSeparator(*command.logDir) : location().logHome);
    options.dir = command.dir;
    options.subtree = command.subtree.value_or(options.subtree);
    options.events = command.events.value_or(options.events);
    options.dailyLog = command.dailyLog.value_or(options.dailyLog);
    options.jsonLines = command.jsonLines.value_or(options.jsonLines);
    options.who = command.who.value_or(options.who);
    options.isoTimes = !userTimeLocale();
    if (options.notifyFilter() == 0) {
        sayError("no kind of change is chosen (--events, or the Event section of " + iniPath + ")");
        return 1;
    }
    if (options.who && !options.jsonLines) {
        sayError("--who names makers in the JSON Lines only, which are off (--json-lines)");
    }

    ServiceFace face(loop, options.dir);
    Monitor monitor(face);
    // Start runs beside this thread, which stays free for a stop: a signal during the set-up of a large tree
    // cancels it at once.
    watch::StartResult started;
    std::mutex startMutex;
    bool startDone = false;
    monitor.announceStart();
    std::thread starter([&] {
        started = monitor.start(options);
        const std::lock_guard<std::mutex> lock(startMutex);
        startDone = true;
        loop.wake();
    });
    const auto isStarted = [&] {
        const std::lock_guard<std::mutex> lock(startMutex);
        return startDone;
    };
    while (!isStarted() && loop.next()) {
    }
    if (!isStarted()) {
        monitor.stop();  // cancels the start in progress and waits for it
    }
    starter.join();
    if (!started.started()) {
        if (started.outcome == watch::StartResult::kCancelled) {
            say("stopped before " + options.dir + " was watched");
            return 0;
        }
        sayError("cannot watch " + options.dir + ": " + started.errorText);
        return 1;
    }
    say("watching " + options.dir + (options.subtree ? " and its subfolders" : "") + "; logs in " +
        options.logHome + "Log" + kPathSeparator + " (" + (options.dailyLog ? "daily log" : "no daily log") +
        (options.jsonLines ? ", JSON Lines" : "") + ")");
    do {
        monitor.serve();
        face.sayWhatCame();
    } while (loop.next(monitor.needsServeSoon()));
    notifyServiceManager("STOPPING=1");
    monitor.stop();
    face.sayWhatCame();
    say("stopped watching " + options.dir);
    return face.ended ? 1 : 0;
}

}  // namespace tarvex
