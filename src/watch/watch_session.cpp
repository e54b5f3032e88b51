/*
 * WatchSession runs one watch at a time through a phase (idle, starting, running) guarded by
 * phaseMutex and signalled through phaseChanged. start moves idle to starting, opens the system
 * change source, then creates recovery, poller and the worker thread, and ends in running or back
 * in idle. stop raises the stopping flag that cancels walks and scans, waits out a starting phase,
 * then close stops the source, serves call-overs until the worker has ended, joins it and destroys
 * the parts. announceStart lets a caller reserve the start ahead of time, so a stop that comes
 * before start cancels it.
 */
#include "watch/watch_session.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <optional>
#include <system_error>

#include "platform/codepage.h"
#include "platform/os_error.h"
#include "watch/watch_session_impl.h"

namespace tarvex::watch {

namespace {
constexpr std::chrono::milliseconds kSetupProgressEvery{100};
}  // namespace

WatchSession::WatchSession(WatchHost& host) : impl_(std::make_unique<Impl>()), host_(host) {}

WatchSession::~WatchSession() {
    stop();
}

// A stop after this call waits for the starting phase to end, and the start that follows sees
// `stopping` set and reports kCancelled.
void WatchSession::announceStart() {
    Impl& s = *impl_;
    std::lock_guard lock(s.phaseMutex);
    // Only from idle: announcing while starting or running changes nothing.
    if (s.phase == Impl::Phase::kIdle) {
        s.phase = Impl::Phase::kStarting;
        s.startAnnounced = true;
        s.stopping = false;
    }
}

void WatchSession::setExclusions(const std::string& patterns) {
#ifdef _WIN32
    impl_->exclude = ExcludePatterns(ansiToUtf8(patterns), true);  // Windows names its entries in UTF-8
#else
    impl_->exclude = ExcludePatterns(patterns);
#endif
}

StartResult WatchSession::start(const std::string& dir, std::uint32_t notifyFilter) {
    Impl& s = *impl_;
    FNotifyFilter = notifyFilter;
    StartResult result;
    {
        std::lock_guard lock(s.phaseMutex);
        // Announced: the phase is already kStarting, and `stopping` is left as it is, so a stop
        // that came in between still cancels.
        if (s.startAnnounced) {
            s.startAnnounced = false;  // a stop() since then has set `stopping`
        } else if (s.phase == Impl::Phase::kIdle) {
            s.phase = Impl::Phase::kStarting;
            s.stopping = false;
        } else {
            result.outcome = StartResult::kCancelled;  // already watching: one session at a time
            return result;
        }
    }
    if (s.stopping) {
        result.outcome = StartResult::kCancelled;
    } else {
        result = open(dir);
    }
    std::lock_guard lock(s.phaseMutex);
    // The notify wakes a stop that is waiting for the starting phase to end.
    s.phase = result.started() ? Impl::Phase::kRunning : Impl::Phase::kIdle;
    s.phaseChanged.notify_all();
    return result;
}

StartResult WatchSession::open(const std::string& dir) {
    StartResult result;
    Impl& s = *impl_;
    SourceOptions options;
    options.filter = FNotifyFilter;
    options.subtree = host_.subtreeTicked();
    options.cancel = &s.stopping;
    options.exclude = &s.exclude;
    // Each Start's walk begins with a report of its own.
    options.setupProgress = [this, last = std::chrono::steady_clock::time_point{}](
                                std::size_t done, std::size_t known) mutable {
        const auto now = std::chrono::steady_clock::now();
        // done == known is always reported, so the final count is never dropped by the throttle;
        // with reports at 0, 40 and 120 ms, the one at 40 ms is skipped.
        if (done == known || now - last >= kSetupProgressEvery) {
            last = now;
            host_.SetupProgress(done, known);
        }
    };
    try {
        s.source = makeSystemSource();
    } catch (const std::bad_alloc&) {
        result.outcome = StartResult::kPortFailed;
        result.errorText = sysErrorMessage(ENOMEM);
        return result;
    }
    if (const std::optional<StartError> failed = s.source->start(dir, options)) {
        s.source.reset();
        // Only a failed open beeps; a watch step that failed because Stop raised `stopping` is
        // reported as a cancel, not as a failure.
        switch (failed->step) {
            case StartError::kOpen:
                result.outcome = StartResult::kOpenFailed;
                result.beep = true;
                break;
            case StartError::kSetup:
                result.outcome = StartResult::kPortFailed;
                break;
            case StartError::kWatch:
                result.outcome = s.stopping ? StartResult::kCancelled : StartResult::kArmFailed;
                break;
        }
        // A cancelled start carries no error text.
        if (result.outcome != StartResult::kCancelled) {
            result.errorText = failed->error.text;
        }
        return result;
    }
    // A Stop that came while the source was starting: the running source is torn down at once.
    if (s.stopping) {
        s.source.reset();
        result.outcome = StartResult::kCancelled;
        return result;
    }
    s.callOver.reset();
    try {
        ChangeSource& source = *s.source;
        s.recovery =
            std::make_unique<Recovery>(dir, options.subtree, FNotifyFilter, source.arrivingContent());
        s.poller = std::make_unique<Poller>(
            dir, options.subtree, [&source] { return source.notificationRefused(); },
            [&source](int code) { source.rootDropped(code); });
        BatchWorkerParts parts{source, s.callOver, s.recovery.get(), &s.stopping, s.poller.get(), &s.exclude};
        s.worker = std::make_unique<BatchWorker>(host_, std::move(parts));
        s.worker->start();
    } catch (const std::system_error& e) {
        result.errorText = sysErrorMessage(e.code().value());
    } catch (const std::bad_alloc&) {
        result.errorText = sysErrorMessage(ENOMEM);
    }
    // The error text doubles as the failure mark; the parts are destroyed in the reverse order of
    // their creation.
    if (!result.errorText.empty()) {
        s.worker.reset();
        s.poller.reset();
        s.recovery.reset();
        s.source.reset();
        result.outcome = StartResult::kThreadFailed;
    }
    return result;
}

void WatchSession::stop() {
    Impl& s = *impl_;
    // First of all: a snapshot or a rescan in progress ends at its next check.
    s.stopping = true;
    {
        std::unique_lock lock(s.phaseMutex);
        // Again under the lock: a start that began meanwhile has cleared it.
        s.stopping = true;
        // A start in progress is left to finish instead of having its half-built parts torn down;
        // if it ended idle, there is nothing to close.
        s.phaseChanged.wait(lock, [&s] { return s.phase != Impl::Phase::kStarting; });
        if (s.phase == Impl::Phase::kIdle) {
            return;
        }
    }
    // The phase stays kRunning, without the lock held, until the worker is gone.
    close();
    std::lock_guard lock(s.phaseMutex);
    s.phase = Impl::Phase::kIdle;
}

void WatchSession::close() {
    Impl& s = *impl_;
    if (s.source) {
        s.source->stop();
    }
    if (s.worker) {
        // WaitFor: decode passes asked for meanwhile still run, so a change made just before Stop is
        // recorded.
        s.callOver.serveUntilEnded();
        s.worker->join();
        s.worker.reset();
    }
    // Poller and recovery go first, since the poller holds the source by reference.
    s.poller.reset();
    s.recovery.reset();
    s.source.reset();
}

bool WatchSession::running() const {
    std::lock_guard lock(impl_->phaseMutex);
    return impl_->phase == Impl::Phase::kRunning;
}

void WatchSession::serveCallOvers() {
    // Runs the queued call-overs on the calling thread, which the host makes the main thread.
    impl_->callOver.serve();
}

}  // namespace tarvex::watch
