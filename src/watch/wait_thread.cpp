#include "watch/wait_thread.h"

#include <string_view>

#include "watch/watch_session_impl.h"

namespace tarvex::watch {

TWaitThread::TWaitThread(WatchSession& owner) : FMonitor(owner) {}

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
    try {
        Execute();
    } catch (...) {
        // A decode pass that raised ends the thread without a message; the session keeps running until Stop.
    }
    FMonitor.impl_->callOver.markEnded();
}

void TWaitThread::Execute() {
    WatchSession::Impl& s = *FMonitor.impl_;
    const auto pass = [this] { ProcessNotifications(); };
    const auto wake = [this] { FMonitor.host_.wakeMainThread(); };
    while (!Terminated) {
        std::uint32_t bytes = 0;
        std::uintptr_t key = 0;
        // A failed wait leaves the key 0 and ends the loop instead of spinning on a port that is gone.
        s.reader.waitCompletion(bytes, key);
        if (key != 0) {
            s.callOver.run(pass, wake);
            // When the read cannot be armed no completion follows and the thread waits for the stop packet.
            ReaderError ignored;
            s.arm(FMonitor.host_, FMonitor.FNotifyFilter, ignored);
        } else {
            Terminate();
        }
    }
}

void TWaitThread::ProcessNotifications() {
    WatchHost& host = FMonitor.host_;
    if constexpr (!kReaderDeliversExtendedRecords) {
        decodeNotifications(
            FMonitor.impl_->FBuffer, kNotifyBufferSize,
            [&host](std::string_view action, const std::string& name) { host.RecordChange(action, name); });
        return;
    }
    decodeExtendedNotifications(FMonitor.impl_->FBuffer, kNotifyBufferSize, [&host](const ChangeNotice& n) {
        if (n.action == kActionChangesLost || n.action == kActionWatchResumed) {
            WatchNotice notice;
            notice.kind =
                n.action == kActionChangesLost ? WatchNotice::kChangesLost : WatchNotice::kWatchResumed;
            notice.reason = n.reason;
            notice.dir = n.name;
            notice.lost = n.lost;
            notice.systemCode = n.systemCode;
            host.RecordNotice(notice);
        } else {
            host.RecordChangeOfKind(n.actionName, n.name, n.isDir);
        }
    });
}

}  // namespace tarvex::watch
