#include <windows.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/os_error.h"
#include "platform/unique_win_handle.h"
#include "watch/change.h"
#include "watch/change_reader.h"
#include "watch/notify_records.h"
#include "watch/tree_snapshot.h"

namespace tarvex::watch {

namespace {

ReaderError lastError() {
    const int code = lastSystemError();
    return ReaderError{code, sysErrorMessage(code)};
}

// The system reads at most this much per completion: the most a read may ask for on any volume (network
// shares refuse more), and room for the longest record (a relative name of 32,767 UTF-16 units).
constexpr std::uint32_t kSystemBufferSize = 64 * 1024;
// While the watched directory is missing, the port is asked this often whether it is back.
constexpr DWORD kGonePollMs = 250;
// While it is watched, this often whether it is still the directory at its path: a directory moved away
// gives no completion at all, and one that is deleted may not give one either.
constexpr DWORD kRootCheckMs = 1000;

// Who a directory is: the volume and the file index.
struct FileIdentity {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool identityOf(HANDLE h, FileIdentity& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        return false;
    }
    id = FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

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

std::string wideToUtf8(std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    const auto* w = reinterpret_cast<const wchar_t*>(text.data());
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

struct ChangeReader::Impl {
    std::string path;
    UniqueWinFileHandle dir;  // FDirHandle
    UniqueWinHandle port;     // FCompletionPort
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

    std::deque<Change> pending;         // parsed, not yet delivered
    std::vector<NotifyRecord> records;  // of the completion being parsed
    bool readInFlight = false;
    bool gone = false;      // the watched directory is missing: waiting for it to come back
    int abortedToSkip = 0;  // reads cancelled by the reader itself: their completions are not the owner's
    FileIdentity identity;  // of the directory open as `dir`
    bool identityKnown = false;

    // Without the extended records the kind of a removed entry is what we knew of it.
    TreeSnapshot kinds;
    bool kindsValid = false;
    bool kindsSubtree = false;

    bool usesExtended() const { return !classicOnly && readChangesEx() != nullptr; }

    bool arm() {
        readInFlight = false;
        extended = usesExtended();
        DWORD ignored = 0;
        if (extended) {
            if (readChangesEx()(dir.get(), systemBuffer.data(), systemLength, subtree ? TRUE : FALSE, filter,
                                &ignored, &overlapped, nullptr, kReadDirectoryNotifyExtendedInformation)) {
                readInFlight = true;
                return true;
            }
            const DWORD code = ::GetLastError();
            if (code != ERROR_INVALID_PARAMETER && code != ERROR_INVALID_FUNCTION &&
                code != ERROR_NOT_SUPPORTED) {
                return false;
            }
            // A file system without the extended records: the classic ones, with kinds of our own.
            classicOnly = true;
            extended = false;
            refreshKinds();
        }
        readInFlight =
            ::ReadDirectoryChangesW(dir.get(), systemBuffer.data(), systemLength, subtree ? TRUE : FALSE,
                                    filter, &ignored, &overlapped, nullptr) != FALSE;
        return readInFlight;
    }

    bool rootPresent() const {
        const DWORD a = ::GetFileAttributesA(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    // The directory at the path is still the one watched (not deleted, not moved away and replaced).
    bool rootStillOurs() const {
        if (!rootPresent()) {
            return false;
        }
        if (!identityKnown) {
            return true;
        }
        UniqueWinFileHandle now(::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        FileIdentity id;
        if (!now || !identityOf(now.get(), id)) {
            return ::GetLastError() != ERROR_FILE_NOT_FOUND && ::GetLastError() != ERROR_PATH_NOT_FOUND &&
                   ::GetLastError() != ERROR_ACCESS_DENIED;
        }
        return id == identity;
    }

    void lose(LossReason reason, std::uint32_t code) {
        Change p;
        p.action = kActionChangesLost;
        p.reason = reason;
        p.systemCode = code;
        pending.push_back(std::move(p));
    }

    // The watched directory is gone: say so once and wait for it to come back.
    void enterGone() {
        if (gone) {
            return;
        }
        gone = true;
        lose(LossReason::kRootGone, 0);
        closeDir(true);
        kindsValid = false;
    }

    void closeDir(bool ownCancel = false) {
        if (!dir) {
            return;
        }
        // Closing cancels a pending read, but the system may still write to the buffer and the overlapped
        // record until the cancellation has completed: wait for it.
        if (readInFlight && ::CancelIoEx(dir.get(), &overlapped)) {
            DWORD ignored = 0;
            ::GetOverlappedResult(dir.get(), &overlapped, &ignored, TRUE);
            if (ownCancel) {
                ++abortedToSkip;
            }
        }
        readInFlight = false;
        dir.reset();
    }

    bool openDir(ReaderError& error) {
        HANDLE h = ::CreateFileA(path.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            error = lastError();
            return false;
        }
        dir.reset(h);
        identityKnown = identityOf(h, identity);
        return true;
    }

    // Back at the same path: watch it anew.
    bool tryResume() {
        if (!rootPresent()) {
            return false;
        }
        ReaderError error;
        if (!openDir(error)) {
            return false;
        }
        if (::CreateIoCompletionPort(dir.get(), port.get(), static_cast<ULONG_PTR>(key), 0) == nullptr) {
            dir.reset();
            return false;
        }
        gone = false;
        // Armed before the resumption is told: a change made as soon as the user sees it is already caught.
        refreshKinds();
        arm();
        Change p;
        p.action = kActionWatchResumed;
        pending.push_back(std::move(p));
        return true;
    }

    void refreshKinds() {
        if (usesExtended() || (kindsValid && kindsSubtree == subtree)) {
            return;
        }
        kinds.scan(path, subtree);
        kindsValid = true;
        kindsSubtree = subtree;
    }

    bool isDirNow(std::u16string_view name, bool& isDir) const {
        const std::u16string root = ansiToWide(path);
        std::wstring full(root.begin(), root.end());
        full += L'\\';
        full.append(name.begin(), name.end());
        if (full.size() >= MAX_PATH && full.rfind(L"\\\\", 0) != 0) {
            full = L"\\\\?\\" + full;
        }
        const DWORD a = ::GetFileAttributesW(full.c_str());
        if (a == INVALID_FILE_ATTRIBUTES) {
            return false;
        }
        isDir = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return true;
    }

    // The system's records of one completion into pending changes with their kinds.
    void convert(DWORD bytes) {
        records.clear();
        parseNotifyRecords(reinterpret_cast<const std::uint8_t*>(systemBuffer.data()), bytes, extended,
                           records);
        std::string oldName;  // of a rename in the kind snapshot
        for (NotifyRecord& r : records) {
            Change c;
            c.action = static_cast<ChangeAction>(r.action);
            c.name = wideToUtf8(r.name);
            c.isDir = r.isDir;
            if (!extended) {
                classify(c, r.name, oldName);
            }
            pending.push_back(std::move(c));
        }
    }

    // Classic records: the entry's kind as it is now when it still exists, as we knew it otherwise; the kind
    // snapshot follows the records.
    void classify(Change& p, std::u16string_view wideName, std::string& oldName) {
        const std::string& rel = p.name;
        const std::optional<EntryState> known = kinds.find(rel);
        bool isDir = false;
        const bool exists =
            p.action != kActionRemoved && p.action != kActionRenamedOldName && isDirNow(wideName, isDir);
        p.isDir = exists ? isDir : (known && known->isDir);
        switch (p.action) {
            case kActionAdded:
                kinds.noteAdded(rel, EntryState{p.isDir, 0, 0});
                break;
            case kActionRemoved:
                kinds.noteRemoved(rel);
                break;
            case kActionRenamedOldName:
                oldName = rel;
                break;
            case kActionRenamedNewName:
                if (!oldName.empty()) {
                    const std::optional<EntryState> moved = kinds.find(oldName);
                    kinds.noteRenamed(oldName, rel);
                    if (moved) {
                        p.isDir = moved->isDir;
                    }
                } else {
                    kinds.noteAdded(rel, EntryState{p.isDir, 0, 0});
                }
                oldName.clear();
                break;
            default:
                break;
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
            convert(bytes);
            return;
        }
        if (!rootPresent()) {
            enterGone();
            return;
        }
        if (ok || error == ERROR_NOTIFY_ENUM_DIR) {
            // More changes than the system could keep (or a record larger than the buffer): the whole tree
            // is to be compared again.
            lose(LossReason::kOverflow, 0);
            kindsValid = false;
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

bool ChangeReader::openDirectory(const std::string& path, ReaderError& error) {
    impl_->path = path;
    return impl_->openDir(error);
}

bool ChangeReader::createPort(std::uintptr_t key, ReaderError& error) {
    HANDLE port = ::CreateIoCompletionPort(impl_->dir.get(), nullptr, static_cast<ULONG_PTR>(key), 0);
    if (port == nullptr) {
        error = lastError();
        return false;
    }
    impl_->port.reset(port);
    impl_->key = key;
    return true;
}

bool ChangeReader::readChanges(ChangeBatch& batch, bool subtree, std::uint32_t filter, ReaderError& error) {
    Impl& s = *impl_;
    batch.changes.clear();
    batch.full = false;
    s.batch = &batch;
    s.subtree = subtree;
    s.filter = filter;
    if (!s.pending.empty()) {
        // Records at hand come first, through the port like any completion.
        return ::PostQueuedCompletionStatus(s.port.get(), 0, static_cast<ULONG_PTR>(s.key), &s.queued) !=
               FALSE;
    }
    if (s.gone) {
        return true;  // waitCompletion watches for the directory to come back
    }
    if (!s.dir) {
        error = ReaderError{ERROR_INVALID_HANDLE, sysErrorMessage(ERROR_INVALID_HANDLE)};
        return false;
    }
    if (s.readInFlight) {
        return true;  // armed already (on resuming)
    }
    s.refreshKinds();
    if (s.arm()) {
        return true;
    }
    const DWORD code = ::GetLastError();
    if (!s.rootPresent()) {
        // Deleted (its handle is only pending deletion) or moved away: not an error of this read.
        s.enterGone();
        return ::PostQueuedCompletionStatus(s.port.get(), 0, static_cast<ULONG_PTR>(s.key), &s.queued) !=
               FALSE;
    }
    error = ReaderError{static_cast<int>(code), sysErrorMessage(static_cast<int>(code))};
    return false;
}

bool ChangeReader::waitCompletion(std::uint32_t& value, std::uintptr_t& key) {
    Impl& s = *impl_;
    for (;;) {
        DWORD count = 0;
        ULONG_PTR completionKey = 0;
        OVERLAPPED* overlapped = nullptr;
        const bool watching = s.dir && s.readInFlight;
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
                if (!s.rootStillOurs()) {
                    s.enterGone();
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
    impl_->pending.clear();
}

void ChangeReader::closePort() {
    impl_->port.reset();
}

bool ChangeReader::directoryOpen() const {
    return impl_->dir.valid() || impl_->gone;
}

bool ChangeReader::portOpen() const {
    return impl_->port.valid();
}

}  // namespace tarvex::watch
