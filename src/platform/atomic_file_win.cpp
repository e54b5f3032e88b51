/*
 * Windows steps of AtomicFileWriter. The target is taken as named, and a read-only file or a
 * folder is refused. The temporary is created exclusively. commit flushes and closes it, copies
 * the old file's hidden, system and archive attributes, and moves it over the target, retrying
 * while another program briefly holds the file.
 */
#include <windows.h>

#include <string>

#include "platform/atomic_file.h"

namespace tarvex {

// Links are not followed here; attributes_ stays INVALID_FILE_ATTRIBUTES when nothing exists,
// which commit reads as no attributes to copy.
int AtomicFileWriter::examineTarget(const std::string& path) {
    target_ = path;
    attributes_ = ::GetFileAttributesA(path.c_str());
    existed_ = attributes_ != INVALID_FILE_ATTRIBUTES;
    if (existed_ && (attributes_ & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    return 0;
}

int AtomicFileWriter::createTemp(const std::string& temp) {
    // CREATE_NEW fails with ERROR_FILE_EXISTS on a taken name, which open skips to the next; a
    // share mode of 0 keeps other programs out of the temporary.
    file_.reset(
        ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file_ ? 0 : static_cast<int>(::GetLastError());
}

bool AtomicFileWriter::openTargetInPlace() {
    // TRUNCATE_EXISTING needs the file to exist, which open's in-place path requires anyway.
    file_.reset(::CreateFileA(target_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file_);
}

void AtomicFileWriter::removeTemp() noexcept {
    ::DeleteFileA(temp_.c_str());
}

unsigned long AtomicFileWriter::processId() {
    return ::GetCurrentProcessId();
}

bool AtomicFileWriter::tempTaken(int error) {
    return error == ERROR_FILE_EXISTS;
}

bool AtomicFileWriter::folderRefused(int error) {
    return error == ERROR_ACCESS_DENIED;
}

int AtomicFileWriter::write(std::string_view bytes) {
    if (!file_) {
        return ERROR_INVALID_HANDLE;
    }
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file_.get(), bytes.data(), chunk, &written, nullptr)) {
            return static_cast<int>(::GetLastError());
        }
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        bytes.remove_prefix(written);
    }
    return 0;
}

int AtomicFileWriter::commit() {
    if (!file_) {
        return ERROR_INVALID_HANDLE;
    }
    // A flush failure discards: the temporary is closed and deleted, while an in-place target is
    // closed as written so far.
    if (!::FlushFileBuffers(file_.get())) {
        const int error = static_cast<int>(::GetLastError());
        discard();
        return error;
    }
    // Closed before the move, since a file opened without sharing cannot be moved while open.
    file_.reset();
    if (inPlace_) {
        inPlace_ = false;
        return 0;
    }
    if (attributes_ != INVALID_FILE_ATTRIBUTES) {
        // The new file takes the old one's place as it was (hidden, say).
        ::SetFileAttributesA(temp_.c_str(), attributes_ & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                           FILE_ATTRIBUTE_ARCHIVE));
    }
    // A virus scanner or the search indexer may hold the file open for a moment: try again briefly before the
    // write counts as refused.
    for (int attempt = 0;; ++attempt) {
        if (::MoveFileExA(temp_.c_str(), target_.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            temp_.clear();
            return 0;
        }
        const DWORD error = ::GetLastError();
        // Eleven tries at most, with 10 sleeps of 50 ms, about half a second; any error other than
        // a sharing violation or access denied ends at once.
        if (attempt >= 10 || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
            discard();
            return static_cast<int>(error);
        }
        ::Sleep(50);
    }
}

}  // namespace tarvex
