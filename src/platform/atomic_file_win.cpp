#include <windows.h>

#include <atomic>
#include <string>

#include "platform/atomic_file.h"

namespace tarvex {

AtomicFileWriter::~AtomicFileWriter() {
    discard();
}

void AtomicFileWriter::discard() noexcept {
    if (inPlace_) {
        file_.reset();
        inPlace_ = false;
    }
    if (!temp_.empty()) {
        file_.reset();
        ::DeleteFileA(temp_.c_str());
        temp_.clear();
    }
}

int AtomicFileWriter::open(const std::string& path) {
    discard();
    target_ = path;
    attributes_ = ::GetFileAttributesA(path.c_str());
    if (attributes_ != INVALID_FILE_ATTRIBUTES &&
        (attributes_ & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp =
            path + ".tmp" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
        file_.reset(::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
        if (file_) {
            temp_ = std::move(temp);
            return 0;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS) {
            // A folder the user may not write, holding a file the user may: write that file in place.
            if (attributes_ != INVALID_FILE_ATTRIBUTES && error == ERROR_ACCESS_DENIED) {
                file_.reset(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
                if (file_) {
                    inPlace_ = true;
                    return 0;
                }
            }
            return static_cast<int>(error);
        }
    }
    return ERROR_FILE_EXISTS;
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
    if (!::FlushFileBuffers(file_.get())) {
        const int error = static_cast<int>(::GetLastError());
        discard();
        return error;
    }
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
        if (attempt >= 10 || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
            discard();
            return static_cast<int>(error);
        }
        ::Sleep(50);
    }
}

bool replaceFileAtomically(const std::string& path, std::string_view content) {
    AtomicFileWriter writer;
    return writer.open(path) == 0 && writer.write(content) == 0 && writer.commit() == 0;
}

}  // namespace tarvex
