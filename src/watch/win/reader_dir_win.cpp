/*
 * Opens the watched directory for overlapped change reads and notes its volume serial number and
 * file index. Later it answers two questions: whether any directory is at the path now, and
 * whether it is still the one opened, found by opening the path again for its attributes and
 * comparing the two identities. A fault set by tests can make the presence check fail with a
 * chosen system error.
 */
#include "watch/win/reader_dir_win.h"

#include <atomic>

#include "watch/win/reader_fault_win.h"

namespace tarvex::watch {

namespace {

// Atomic, because tests may set it while the reader checks it.
std::atomic<unsigned long> presenceFault{0};

}  // namespace

void setPresenceFaultForTests(unsigned long code) {
    presenceFault = code;
}

unsigned long presenceFaultForTests() {
    return presenceFault.load();
}

bool ReaderDirWin::identityOf(HANDLE h, Identity& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        return false;
    }
    id = Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

Status ReaderDirWin::open(const std::string& path) {
    path_ = path;
    HANDLE h = ::CreateFileA(path.c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return WatchError::ofCode(static_cast<int>(::GetLastError()));
    }
    dir_.reset(h);
    // Failing to read the identity does not fail the open; stillOurs then goes by presence alone.
    identityKnown_ = identityOf(h, identity_);
    return {};
}

bool ReaderDirWin::present() const {
    if (const DWORD code = presenceFaultForTests(); code != 0) {
        ::SetLastError(code);
        return false;
    }
    const DWORD a = ::GetFileAttributesA(path_.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ReaderDirWin::stillOurs() const {
    if (!present()) {
        return false;
    }
    if (!identityKnown_) {
        return true;
    }
    UniqueWinFileHandle now(::CreateFileA(path_.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    Identity id;
    if (!now || !identityOf(now.get(), id)) {
        // Only a path that is not there, or no longer ours to open, says the directory went.
        const DWORD code = ::GetLastError();
        // Any other failure, such as a sharing violation or a share that does not answer, is not
        // taken as proof that the directory went, so it counts as still ours.
        return code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && code != ERROR_ACCESS_DENIED;
    }
    // The same volume serial number and file index means the same directory, even if it was
    // renamed and put back.
    return id == identity_;
}

}  // namespace tarvex::watch
