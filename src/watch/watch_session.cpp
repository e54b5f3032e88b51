#include "watch/watch_session.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>

#include "platform/codepage.h"
#include "platform/os_error.h"
#include "watch/watch_session_impl.h"

namespace tarvex::watch {

namespace {
constexpr std::chrono::milliseconds kSetupProgressEvery{100};
}  // namespace

Status WatchSession::Impl::arm(WatchHost& host, std::uint32_t filter) {
    const bool subtree = host.subtreeTicked();
    Status armed = reader.readChanges(FBatch, subtree, filter);
    if (armed && recovery != nullptr) {
        // After the arming: what the snapshot then takes in of the folders below, it holds before any change
        // there is read.
        ScanControl control;
        control.cancel = &stopping;
        control.exclude = &exclude;
        recovery->followSubtree(subtree, control);
    }
    return armed;
}

WatchSession::WatchSession(WatchHost& host) : impl_(std::make_unique<Impl>()), host_(host) {
    impl_->reader.setStopFlag(&impl_->stopping);
    impl_->reader.setExclusions(&impl_->exclude);
    // A copy goes to each opening, so each Start's walk begins with a report of its own.
    impl_->reader.setSetupProgress(
        [this, last = std::chrono::steady_clock::time_point{}](std::size_t done, std::size_t known) mutable {
            const auto now = std::chrono::steady_clock::now();
            if (done == known || now - last >= kSetupProgressEvery) {
                last = now;
                host_.SetupProgress(done, known);
            }
        });
}

WatchSession::~WatchSession() {
    stop();
}

void WatchSession::announceStart() {
    Impl& s = *impl_;
    std::lock_guard lock(s.phaseMutex);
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
    s.phase = result.started() ? Impl::Phase::kRunning : Impl::Phase::kIdle;
    s.phaseChanged.notify_all();
    return result;
}

StartResult WatchSession::open(const std::string& dir) {
    StartResult result;
    Impl& s = *impl_;
    if (const Status opened = s.reader.openDirectory(dir); !opened) {
        result.outcome = StartResult::kOpenFailed;
        result.errorText = opened.error().text;
        result.beep = true;
        return result;
    }
    // The key tells completions of the directory read apart from the stop packet (key 0).
    if (const Status port = s.reader.createPort(reinterpret_cast<std::uintptr_t>(this)); !port) {
        s.reader.closeDirectory();
        result.outcome = StartResult::kPortFailed;
        result.errorText = port.error().text;
        return result;
    }
    if (const Status armed = s.arm(host_, FNotifyFilter); !armed) {
        s.reader.closeDirectory();
        s.reader.closePort();
        result.outcome = s.stopping ? StartResult::kCancelled : StartResult::kArmFailed;
        result.errorText = s.stopping ? std::string() : armed.error().text;
        return result;
    }
    if (s.stopping) {
        s.reader.closeDirectory();
        s.reader.closePort();
        result.outcome = StartResult::kCancelled;
        return result;
    }
    s.callOver.reset();
    try {
        s.recovery = std::make_unique<Recovery>(dir, host_.subtreeTicked(), FNotifyFilter,
                                                ChangeReader::arrivingContent());
        s.poller = std::make_unique<Poller>(
            dir, host_.subtreeTicked(), [&s] { return s.reader.postPacket(0, Poller::kPollKey); },
            [&s] { return s.reader.notificationRefused(); }, [&s](int code) { s.reader.rootDropped(code); });
        WaitThreadParts parts{s.reader,         s.callOver,
                              s.FBatch,         [this] { return impl_->arm(host_, FNotifyFilter); },
                              s.recovery.get(), &s.stopping,
                              s.poller.get(),   &s.exclude};
        s.FWaitThread = std::make_unique<TWaitThread>(host_, std::move(parts));
        s.FWaitThread->Resume();
    } catch (const std::system_error& e) {
        result.errorText = sysErrorMessage(e.code().value());
    } catch (const std::bad_alloc&) {
        result.errorText = sysErrorMessage(ENOMEM);
    }
    if (!result.errorText.empty()) {
        s.FWaitThread.reset();
        s.poller.reset();
        s.recovery.reset();
        s.reader.closeDirectory();
        s.reader.closePort();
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
        s.phaseChanged.wait(lock, [&s] { return s.phase != Impl::Phase::kStarting; });
        if (s.phase == Impl::Phase::kIdle) {
            return;
        }
    }
    close();
    std::lock_guard lock(s.phaseMutex);
    s.phase = Impl::Phase::kIdle;
}

void WatchSession::close() {
    Impl& s = *impl_;
    if (s.poller) {
        s.poller->stop();  // no comparison is asked for after the stop packet
    }
    s.reader.postPacket(0, 0);
    if (s.FWaitThread) {
        // WaitFor: decode passes asked for meanwhile still run, so a change made just before Stop is
        // recorded.
        s.callOver.serveUntilEnded();
        s.FWaitThread->join();
        s.FWaitThread.reset();
    }
    s.reader.closeDirectory();
    s.reader.closePort();
    s.poller.reset();
    s.recovery.reset();
}

bool WatchSession::running() const {
    std::lock_guard lock(impl_->phaseMutex);
    return impl_->phase == Impl::Phase::kRunning;
}

void WatchSession::serveCallOvers() {
    impl_->callOver.serve();
}

}  // namespace tarvex::watch
