#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/unique_win_handle.h"
#include "watch/change.h"
#include "watch/change_source.h"
#include "watch/fs/fs_kind.h"
#include "watch/win/reader_dir_win.h"
#include "watch/win/reader_fault_win.h"
#include "watch/win/reader_records_win.h"

namespace tarvex::watch {

namespace {

// The system reads at most this much per completion: the most a read may ask for on any volume (network
// shares refuse more), and room for the longest record (a relative name of 32,767 UTF-16 units).
constexpr std::uint32_t kSystemBufferSize = 64 * 1024;
// While the watched directory is missing, this often it is looked for again.
constexpr auto kGoneLookEvery = std::chrono::milliseconds(250);
// While it is watched, this often whether it is still the directory at its path: a directory moved away
// gives no completion at all, and one that is deleted may not give one either.
constexpr auto kRootCheckEvery = std::chrono::milliseconds(1000);

// The port's keys: completions of the directory read, and the packet of stop().
constexpr ULONG_PTR kReadKey = 1;
constexpr ULONG_PTR kStopKey = 2;

// Declared here: the headers offer it only to programs that require Windows 10.
using ReadChangesExFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, BOOL, DWORD, LPDWORD, LPOVERLAPPED,
                                      LPOVERLAPPED_COMPLETION_ROUTINE, int /* information class */);
constexpr int kReadDirectoryNotifyExtendedInformation = 2;

// ReadDirectoryChangesExW where the system has it (Windows 10 1709 on): its extended records carry each
// entry's attributes, so deleted and renamed-away entries keep their kind.
ReadChangesExFn readChangesEx() {
    static const ReadChangesExFn fn = [] {
        for (const wchar_t* dll : {L"kernelbase.dll", L"kernel32.dll"}) {
            if (HMODULE m = ::GetModuleHandleW(dll)) {
                if (FARPROC p = ::GetProcAddress(m, "ReadDirectoryChangesExW")) {
                    return reinterpret_cast<ReadChangesExFn>(reinterpret_cast<void*>(p));
                }
            }
        }
        return static_cast<ReadChangesExFn>(nullptr);
    }();
    return fn;
}

std::atomic<DWORD> readFault{0};

// The error that arming a read fails with for the tests, 0 for none: the system's own then.
bool faultedRead() {
    if (const DWORD code = readFault.load(); code != 0) {
        ::SetLastError(code);
        return true;
    }
    return false;
}

// A server that does not offer change notification at all (many NAS and WebDAV redirectors): its folder is
// compared with the snapshot at an interval instead.
bool refusesNotification(DWORD code) {
    return code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED ||
           code == ERROR_CALL_NOT_IMPLEMENTED;
}

}  // namespace

void setReadFaultForTests(unsigned long code) {
    readFault = code;
}

namespace {

// The directory, its completion port and the read: arming, completions, and the changes parsed but not yet
// handed over. Everything but stop() runs on the session's worker.
class CompletionSource final : public ChangeSource {
public:
    ~CompletionSource() override {
        closeDir();
        port.reset();
    }

    std::optional<StartError> start(const std::string& root, const SourceOptions& options) override;
    Status keepWatching(bool subtree) override;
    Next next(ChangeBatch& batch, Clock::time_point deadline) override;
    void stop() override;
    bool notificationRefused() const override { return polled; }
    void rootDropped(int code) override;
    ArrivingContent arrivingContent() const override {
        return ArrivingContent::kListedHere;  // a folder moved in has one record, none for its content
    }

private:
    ReaderDirWin dir;         // FDirHandle
    UniqueWinHandle port;     // FCompletionPort
    OVERLAPPED overlapped{};  // FOverlapped: the record of every read
    std::vector<std::uint64_t> systemBuffer = std::vector<std::uint64_t>(kSystemBufferSize / 8);
    std::uint32_t systemLength = kSystemBufferSize;
    bool extended = false;     // the read in flight uses the extended records
    bool classicOnly = false;  // the volume refused the extended records
    DWORD lastCompletionBytes = 0;

    bool subtree = false;
    std::uint32_t filter = 0;

    std::deque<Change> pending;  // parsed, not yet delivered
    ReaderRecordsWin records;    // the completions' records into changes
    bool readInFlight = false;
    bool stopSeen = false;         // the packet of stop() came out of the port
    Clock::time_point nextLook{};  // of the directory's presence, while it is gone or watched
    bool gone = false;      // the watched directory is missing or its share away: waiting for it to come back
    bool polled = false;    // the server refuses change notification: no read is armed, the poller compares
    int abortedToSkip = 0;  // reads cancelled by the source itself: their completions are not the worker's

    bool usesExtended() const { return !classicOnly && readChangesEx() != nullptr; }

    bool arm() {
        readInFlight = false;
        extended = usesExtended();
        DWORD ignored = 0;
        polled = false;
        if (extended) {
            if (!faultedRead() && readChangesEx()(dir.handle(), systemBuffer.data(), systemLength,
                                                  subtree ? TRUE : FALSE, filter, &ignored, &overlapped,
                                                  nullptr, kReadDirectoryNotifyExtendedInformation)) {
                readInFlight = true;
                return true;
            }
            const DWORD code = ::GetLastError();
            if (code != ERROR_INVALID_PARAMETER && !refusesNotification(code)) {
                ::SetLastError(code);
                return false;
            }
            // A file system without the extended records: the classic ones, with kinds of our own.
            classicOnly = true;
            extended = false;
            refreshKinds();
        }
        readInFlight = !faultedRead() && ::ReadDirectoryChangesW(dir.handle(), systemBuffer.data(),
                                                                 systemLength, subtree ? TRUE : FALSE, filter,
                                                                 &ignored, &overlapped, nullptr) != FALSE;
        if (readInFlight) {
            return true;
        }
        const DWORD code = ::GetLastError();
        if (refusesNotification(code)) {
            polled = true;  // the session's poller sees it and compares the whole tree at its interval
            return true;
        }
        ::SetLastError(code);
        return false;
    }

    void lose(LossReason reason, std::uint32_t code) {
        Change p;
        p.action = kActionChangesLost;
        p.reason = reason;
        p.systemCode = code;
        pending.push_back(std::move(p));
    }

    // The watched directory is gone, or its share stopped answering (`code`): say so once and wait for it
    // to come back.
    void enterGone(DWORD code = 0) {
        if (gone) {
            return;
        }
        gone = true;
        polled = false;  // nothing to compare meanwhile: the comparison follows the return
        if (code != 0) {
            lose(LossReason::kReadFailed, code);
        } else {
            lose(LossReason::kRootGone, 0);
        }
        closeDir(true);
        records.forgetKinds();
    }

    void closeDir(bool ownCancel = false) {
        if (!dir.isOpen()) {
            return;
        }
        // Closing cancels a pending read, but the system may still write to the buffer and the overlapped
        // record until the cancellation has completed: wait for it.
        if (readInFlight && ::CancelIoEx(dir.handle(), &overlapped)) {
            DWORD ignored = 0;
            ::GetOverlappedResult(dir.handle(), &overlapped, &ignored, TRUE);
            if (ownCancel) {
                ++abortedToSkip;
            }
        }
        readInFlight = false;
        dir.close();
    }

    // Back at the same path: watch it anew.
    bool tryResume() {
        if (!dir.present() || !dir.open(dir.path())) {
            return false;  // not back yet: asked again at the next look
        }
        if (::CreateIoCompletionPort(dir.handle(), port.get(), kReadKey, 0) == nullptr) {
            dir.close();
            return false;
        }
        // Armed before the resumption is told: a change made as soon as the user sees it is already caught.
        refreshKinds();
        if (!arm() && shareDropped(static_cast<int>(::GetLastError()))) {
            closeDir(true);
            return false;  // the share answers a look but no read yet
        }
        gone = false;
        Change p;
        p.action = kActionWatchResumed;
        pending.push_back(std::move(p));
        return true;
    }

    // Without the extended records the kind of a removed entry is what was known of it.
    void refreshKinds() {
        if (!usesExtended()) {
            records.refreshKinds(dir.path(), subtree);
        }
    }

    // Hands `batch` as many pending changes as one completion takes. A loss ends its batch, so the rescan
    // after it comes in order.
    void deliver(ChangeBatch& batch) {
        std::vector<Change>& out = batch.changes;
        out.clear();
        while (!pending.empty() && out.size() < kMaxBatchChanges) {
            const bool loss = pending.front().action == kActionChangesLost;
            out.push_back(std::move(pending.front()));
            pending.pop_front();
            if (loss) {
                break;
            }
        }
        batch.full = lastCompletionBytes >= systemLength / 2 || !pending.empty();
    }

    // A wait on the port that timed out: the directory looked for or checked when its time came.
    void look() {
        const Clock::time_point now = Clock::now();
        if (now < nextLook) {
            return;
        }
        if (gone) {
            nextLook = now + kGoneLookEvery;
            tryResume();
        } else if (dir.isOpen() && (readInFlight || polled)) {
            nextLook = now + kRootCheckEvery;
            if (!dir.stillOurs()) {
                const DWORD why = ::GetLastError();
                enterGone(shareDropped(static_cast<int>(why)) ? why : 0);
            }
        }
    }

    // How long the port is waited on: until the next look, or `deadline` when it comes first.
    DWORD waitMs(Clock::time_point deadline) const {
        const bool looking = gone || (dir.isOpen() && (readInFlight || polled));
        const Clock::time_point until = looking ? std::min(deadline, nextLook) : deadline;
        if (until == Clock::time_point::max()) {
            return INFINITE;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
    }

    // A completion of the directory read: its records, or what it means when it has none.
    void completed(BOOL ok, DWORD bytes, DWORD error) {
        readInFlight = false;
        lastCompletionBytes = bytes;
        if (!ok && error == ERROR_OPERATION_ABORTED) {
            return;  // cancelled by closing: the session is ending
        }
        if (ok && bytes > 0) {
            records.parse(reinterpret_cast<const std::uint8_t*>(systemBuffer.data()), bytes, extended,
                          dir.path(), pending);
            return;
        }
        if (!ok && shareDropped(static_cast<int>(error))) {
            enterGone(error);
            return;
        }
        if (!dir.present()) {
            enterGone();
            return;
        }
        if (ok || error == ERROR_NOTIFY_ENUM_DIR) {
            // More changes than the system could keep (or a record larger than the buffer): the whole tree
            // is to be compared again.
            lose(LossReason::kOverflow, 0);
            records.forgetKinds();
            return;
        }
        lose(LossReason::kReadFailed, error);
    }
};

std::optional<StartError> CompletionSource::start(const std::string& root, const SourceOptions& options) {
    if (Status opened = dir.open(root); !opened) {
        return StartError{StartError::kOpen, opened.error()};
    }
    HANDLE created = ::CreateIoCompletionPort(dir.handle(), nullptr, kReadKey, 0);
    if (created == nullptr) {
        const int code = lastSystemError();
        dir.close();
        return StartError{StartError::kSetup, WatchError::ofCode(code)};
    }
    port.reset(created);
    filter = options.filter;
    if (Status watching = keepWatching(options.subtree); !watching) {
        closeDir();
        port.reset();
        return StartError{StartError::kWatch, watching.error()};
    }
    return std::nullopt;
}

Status CompletionSource::keepWatching(bool subtreeNow) {
    subtree = subtreeNow;
    if (!pending.empty() || gone || polled) {
        // Changes at hand come first; the directory is looked for at each wait; or the poller compares.
        return {};
    }
    if (!dir.isOpen()) {
        return WatchError::ofCode(ERROR_INVALID_HANDLE);
    }
    if (readInFlight) {
        return {};  // armed already (on resuming)
    }
    refreshKinds();
    if (arm()) {
        return {};
    }
    const int code = lastSystemError();
    if (shareDropped(code)) {
        enterGone(static_cast<DWORD>(code));
        return {};
    }
    if (!dir.present()) {
        // Deleted (its handle is only pending deletion) or moved away: not an error of this read.
        enterGone();
        return {};
    }
    return WatchError::ofCode(code);
}

ChangeSource::Next CompletionSource::next(ChangeBatch& batch, Clock::time_point deadline) {
    for (;;) {
        if (!pending.empty()) {
            deliver(batch);
            return Next::kBatch;
        }
        if (stopSeen || !port.valid()) {
            return Next::kStopped;
        }
        DWORD count = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* done = nullptr;
        const BOOL ok = ::GetQueuedCompletionStatus(port.get(), &count, &key, &done, waitMs(deadline));
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        if (!ok && done == nullptr) {
            if (error != WAIT_TIMEOUT) {
                stopSeen = true;  // nothing comes out of the port any more
                continue;
            }
            look();
            if (pending.empty() && Clock::now() >= deadline) {
                return Next::kDeadline;
            }
            continue;
        }
        if (key == kStopKey) {
            stopSeen = true;
            continue;
        }
        if (done != &overlapped) {
            continue;
        }
        if (!ok && error == ERROR_OPERATION_ABORTED && abortedToSkip > 0) {
            --abortedToSkip;
            continue;
        }
        completed(ok, count, error);
    }
}

void CompletionSource::stop() {
    // Queued behind every completion already on the port: what came before Stop is still handed over.
    if (port.valid()) {
        ::PostQueuedCompletionStatus(port.get(), 0, kStopKey, nullptr);
    }
}

void CompletionSource::rootDropped(int code) {
    if (gone || !port.valid()) {
        return;  // said already
    }
    enterGone(static_cast<DWORD>(code));  // handed over by the next next()
}

}  // namespace

std::unique_ptr<ChangeSource> makeSystemSource() {
    return std::make_unique<CompletionSource>();
}

}  // namespace tarvex::watch
