#include <windows.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/unique_win_handle.h"
#include "watch/change.h"
#include "watch/change_reader.h"
#include "watch/fs/fs_kind.h"
#include "watch/win/reader_dir_win.h"
#include "watch/win/reader_fault_win.h"
#include "watch/win/reader_records_win.h"

namespace tarvex::watch {

namespace {

// The system reads at most this much per completion: the most a read may ask for on any volume (network
// shares refuse more), and room for the longest record (a relative name of 32,767 UTF-16 units).
constexpr std::uint32_t kSystemBufferSize = 64 * 1024;
// While the watched directory is missing, the port is asked this often whether it is back.
constexpr DWORD kGonePollMs = 250;
// While it is watched, this often whether it is still the directory at its path: a directory moved away
// gives no completion at all, and one that is deleted may not give one either.
constexpr DWORD kRootCheckMs = 1000;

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

// A packet that delivers what the reader already holds; an error when the port refuses it.
Status postQueued(HANDLE port, std::uintptr_t key, OVERLAPPED* queued) {
    if (!::PostQueuedCompletionStatus(port, 0, static_cast<ULONG_PTR>(key), queued)) {
        return WatchError::ofCode(lastSystemError());
    }
    return {};
}

}  // namespace

void setReadFaultForTests(unsigned long code) {
    readFault = code;
}

// The port and the read: arming, completions, and the changes parsed but not yet handed over.
struct ChangeReader::Impl {
    ReaderDirWin dir;      // FDirHandle
    UniqueWinHandle port;  // FCompletionPort
    std::uintptr_t key = 0;
    OVERLAPPED overlapped{};  // FOverlapped: the record of every read
    OVERLAPPED queued{};      // marks the packets that deliver records already at hand
    std::vector<std::uint64_t> systemBuffer = std::vector<std::uint64_t>(kSystemBufferSize / 8);
    std::uint32_t systemLength = kSystemBufferSize;
    bool extended = false;     // the read in flight uses the extended records
    bool classicOnly = false;  // the volume refused the extended records
    DWORD lastCompletionBytes = 0;

    // The caller's batch of the read armed last.
    ChangeBatch* batch = nullptr;
    bool subtree = false;
    std::uint32_t filter = 0;

    std::deque<Change> pending;  // parsed, not yet delivered
    ReaderRecordsWin records;    // the completions' records into changes
    bool readInFlight = false;
    bool gone = false;      // the watched directory is missing or its share away: waiting for it to come back
    bool polled = false;    // the server refuses change notification: no read is armed, the poller compares
    int abortedToSkip = 0;  // reads cancelled by the reader itself: their completions are not the owner's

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
        if (::CreateIoCompletionPort(dir.handle(), port.get(), static_cast<ULONG_PTR>(key), 0) == nullptr) {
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

    // Hands the caller's batch as many pending changes as one completion takes; their count. A loss ends
    // its batch, so the rescan after it comes in order.
    std::uint32_t deliver() {
        if (batch == nullptr) {
            return 0;
        }
        std::vector<Change>& out = batch->changes;
        while (!pending.empty() && out.size() < kMaxBatchChanges) {
            const bool loss = pending.front().action == kActionChangesLost;
            out.push_back(std::move(pending.front()));
            pending.pop_front();
            if (loss) {
                break;
            }
        }
        batch->full = lastCompletionBytes >= systemLength / 2 || !pending.empty();
        return static_cast<std::uint32_t>(out.size());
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

ChangeReader::ChangeReader() : impl_(std::make_unique<Impl>()) {}

ChangeReader::~ChangeReader() {
    closeDirectory();
    closePort();
}

void ChangeReader::setStopFlag(const std::atomic<bool>*) {
    // The system watches the subtree itself: no arming here walks the tree, so none has to end early.
}

void ChangeReader::setExclusions(const ExcludePatterns*) {
    // The system cannot leave anything out: the session drops the changes of left-out entries after the read.
}

void ChangeReader::setSetupProgress(SetupProgress) {
    // The system watches the subtree itself: no arming walks the tree.
}

Status ChangeReader::openDirectory(const std::string& path) {
    return impl_->dir.open(path);
}

Status ChangeReader::createPort(std::uintptr_t key) {
    HANDLE port = ::CreateIoCompletionPort(impl_->dir.handle(), nullptr, static_cast<ULONG_PTR>(key), 0);
    if (port == nullptr) {
        return WatchError::ofCode(lastSystemError());
    }
    impl_->port.reset(port);
    impl_->key = key;
    return {};
}

Status ChangeReader::readChanges(ChangeBatch& batch, bool subtree, std::uint32_t filter) {
    Impl& s = *impl_;
    batch.changes.clear();
    batch.full = false;
    s.batch = &batch;
    s.subtree = subtree;
    s.filter = filter;
    if (!s.pending.empty()) {
        // Records at hand come first, through the port like any completion.
        return postQueued(s.port.get(), s.key, &s.queued);
    }
    if (s.gone || s.polled) {
        return {};  // waitCompletion watches for the directory to come back; or the poller compares
    }
    if (!s.dir.isOpen()) {
        return WatchError::ofCode(ERROR_INVALID_HANDLE);
    }
    if (s.readInFlight) {
        return {};  // armed already (on resuming)
    }
    s.refreshKinds();
    if (s.arm()) {
        return {};
    }
    const int code = lastSystemError();
    if (shareDropped(code)) {
        s.enterGone(static_cast<DWORD>(code));
        return postQueued(s.port.get(), s.key, &s.queued);
    }
    if (!s.dir.present()) {
        // Deleted (its handle is only pending deletion) or moved away: not an error of this read.
        s.enterGone();
        return postQueued(s.port.get(), s.key, &s.queued);
    }
    return WatchError::ofCode(code);
}

bool ChangeReader::waitCompletion(std::uint32_t& value, std::uintptr_t& key) {
    Impl& s = *impl_;
    for (;;) {
        DWORD count = 0;
        ULONG_PTR completionKey = 0;
        OVERLAPPED* overlapped = nullptr;
        const bool watching = s.dir.isOpen() && (s.readInFlight || s.polled);
        const BOOL ok = ::GetQueuedCompletionStatus(s.port.get(), &count, &completionKey, &overlapped,
                                                    s.gone     ? kGonePollMs
                                                    : watching ? kRootCheckMs
                                                               : INFINITE);
        const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        if (!ok && overlapped == nullptr) {
            if (error == WAIT_TIMEOUT && s.gone) {
                if (s.tryResume()) {
                    value = s.deliver();
                    key = s.key;
                    return true;
                }
                continue;
            }
            if (error == WAIT_TIMEOUT) {
                if (!s.dir.stillOurs()) {
                    const DWORD why = ::GetLastError();
                    s.enterGone(shareDropped(static_cast<int>(why)) ? why : 0);
                    value = s.deliver();
                    key = s.key;
                    return true;
                }
                continue;
            }
            value = 0;
            key = 0;
            return false;  // nothing came out of the port
        }
        if (overlapped == &s.overlapped && !ok && error == ERROR_OPERATION_ABORTED && s.abortedToSkip > 0) {
            --s.abortedToSkip;
            continue;
        }
        key = static_cast<std::uintptr_t>(completionKey);
        if (overlapped == &s.queued) {
            value = s.deliver();
            return true;
        }
        if (overlapped != &s.overlapped || completionKey != s.key) {
            value = count;  // a packet posted by the owner (the stop packet)
            return true;
        }
        s.completed(ok, count, error);
        value = s.deliver();
        return true;
    }
}

bool ChangeReader::postPacket(std::uint32_t value, std::uintptr_t key) {
    return ::PostQueuedCompletionStatus(impl_->port.get(), value, static_cast<ULONG_PTR>(key), nullptr) !=
           FALSE;
}

void ChangeReader::closeDirectory() {
    impl_->closeDir();
    impl_->gone = false;
    impl_->polled = false;
    impl_->pending.clear();
}

void ChangeReader::closePort() {
    impl_->port.reset();
}

bool ChangeReader::directoryOpen() const {
    return impl_->dir.isOpen() || impl_->gone;
}

bool ChangeReader::portOpen() const {
    return impl_->port.valid();
}

void ChangeReader::rootDropped(int code) {
    Impl& s = *impl_;
    if (s.gone || !s.port.valid()) {
        return;  // said already
    }
    s.enterGone(static_cast<DWORD>(code));
    // Delivered through the port like any completion; a port that refuses it leaves the loss for the
    // next arming, which posts what is pending.
    (void)postQueued(s.port.get(), s.key, &s.queued);
}

ArrivingContent ChangeReader::arrivingContent() {
    return ArrivingContent::kListedHere;  // a folder moved in has one record, none for its content
}

bool ChangeReader::notificationRefused() const {
    return impl_->polled;
}

}  // namespace tarvex::watch
