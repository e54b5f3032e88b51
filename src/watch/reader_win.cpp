#include <windows.h>

#include "platform/os_error.h"
#include "platform/unique_win_handle.h"
#include "watch/change_reader.h"

namespace tarvex::watch {

namespace {

ReaderError lastError() {
    const int code = lastSystemError();
    return ReaderError{code, sysErrorMessage(code)};
}

}  // namespace

struct ChangeReader::Impl {
    UniqueWinFileHandle dir;  // FDirHandle
    UniqueWinHandle port;     // FCompletionPort
    OVERLAPPED overlapped{};  // FOverlapped: zeroed once, the record of every read
};

ChangeReader::ChangeReader() : impl_(std::make_unique<Impl>()) {}

ChangeReader::~ChangeReader() {
    closeDirectory();
    closePort();
}

bool ChangeReader::openDirectory(const std::string& path, ReaderError& error) {
    HANDLE dir = ::CreateFileA(path.c_str(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (dir == INVALID_HANDLE_VALUE) {
        error = lastError();
        return false;
    }
    impl_->dir.reset(dir);
    return true;
}

bool ChangeReader::createPort(std::uintptr_t key, ReaderError& error) {
    HANDLE port = ::CreateIoCompletionPort(impl_->dir.get(), nullptr, static_cast<ULONG_PTR>(key), 0);
    if (port == nullptr) {
        error = lastError();
        return false;
    }
    impl_->port.reset(port);
    return true;
}

bool ChangeReader::readChanges(void* buffer, std::uint32_t length, bool subtree, std::uint32_t filter,
                               std::uint32_t* bytesReturned, ReaderError& error) {
    static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
    *bytesReturned = 0;
    if (!::ReadDirectoryChangesW(impl_->dir.get(), buffer, length, subtree ? TRUE : FALSE, filter,
                                 reinterpret_cast<DWORD*>(bytesReturned), &impl_->overlapped, nullptr)) {
        error = lastError();
        return false;
    }
    return true;
}

bool ChangeReader::waitCompletion(std::uint32_t& bytes, std::uintptr_t& key) {
    DWORD count = 0;
    ULONG_PTR completionKey = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL ok =
        ::GetQueuedCompletionStatus(impl_->port.get(), &count, &completionKey, &overlapped, INFINITE);
    bytes = count;
    key = static_cast<std::uintptr_t>(completionKey);
    // A failed read still dequeues a packet (with its overlapped record); only a failure without one means
    // that nothing came out of the port.
    return ok || overlapped != nullptr;
}

bool ChangeReader::postPacket(std::uint32_t bytes, std::uintptr_t key) {
    return ::PostQueuedCompletionStatus(impl_->port.get(), bytes, static_cast<ULONG_PTR>(key), nullptr) !=
           FALSE;
}

void ChangeReader::closeDirectory() {
    if (!impl_->dir) {
        return;
    }
    // Closing the handle cancels a pending read, but the system may still write to the buffer and the
    // overlapped record until the cancellation has completed: wait for it, so both may be freed as soon as
    // this returns.
    if (::CancelIoEx(impl_->dir.get(), &impl_->overlapped)) {
        DWORD ignored = 0;
        ::GetOverlappedResult(impl_->dir.get(), &impl_->overlapped, &ignored, TRUE);
    }
    impl_->dir.reset();
}

void ChangeReader::closePort() {
    impl_->port.reset();
}

bool ChangeReader::directoryOpen() const {
    return impl_->dir.valid();
}

bool ChangeReader::portOpen() const {
    return impl_->port.valid();
}

}  // namespace tarvex::watch
