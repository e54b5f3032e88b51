#include "watch/watch_session.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/os_error.h"
#include "watch/watch_session_impl.h"

namespace tarvex::watch {

bool WatchSession::Impl::arm(WatchHost& host, std::uint32_t filter, ReaderError& error) {
    std::memset(FBuffer, 0, sizeof FBuffer);
    FBytesReturned = 0;
    return reader.readChanges(FBuffer, kNotifyBufferSize, host.subtreeTicked(), filter, &FBytesReturned,
                              error);
}

WatchSession::WatchSession(WatchHost& host) : impl_(std::make_unique<Impl>()), host_(host) {}

WatchSession::~WatchSession() {
    stop();
}

StartResult WatchSession::start(const std::string& dir, std::uint32_t notifyFilter) {
    StartResult result;
    Impl& s = *impl_;
    FNotifyFilter = notifyFilter;
    ReaderError error;
    if (!s.reader.openDirectory(dir, error)) {
        result.outcome = StartResult::kOpenFailed;
        result.errorText = error.text;
        result.beep = true;
        return result;
    }
    // The key tells completions of the directory read apart from the stop packet (key 0).
    if (!s.reader.createPort(reinterpret_cast<std::uintptr_t>(this), error)) {
        s.reader.closeDirectory();
        result.outcome = StartResult::kPortFailed;
        result.errorText = error.text;
        return result;
    }
    if (!s.arm(host_, FNotifyFilter, error)) {
        s.reader.closeDirectory();
        s.reader.closePort();
        result.outcome = StartResult::kArmFailed;
        result.errorText = error.text;
        return result;
    }
    s.callOver.reset();
    s.stopping = false;
    try {
        s.recovery = std::make_unique<Recovery>(dir, host_.subtreeTicked(), FNotifyFilter);
        s.poller = std::make_unique<Poller>(dir, host_.subtreeTicked(),
                                            [&s] { return s.reader.postPacket(0, Poller::kPollKey); });
        WaitThreadParts parts{
            s.reader,         s.callOver,
            s.FBuffer,        [this](ReaderError& e) { return impl_->arm(host_, FNotifyFilter, e); },
            s.recovery.get(), &s.stopping,
            s.poller.get()};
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
    if (!s.reader.portOpen()) {
        return;
    }
    // A snapshot scan or a rescan in progress ends at its next directory.
    s.stopping = true;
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
    return impl_->reader.portOpen();
}

void WatchSession::serveCallOvers() {
    impl_->callOver.serve();
}

}  // namespace tarvex::watch
