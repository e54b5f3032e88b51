/*
 * Follows the same temporary-then-rename scheme on Windows. The temporary is created exclusively,
 * flushed and closed, and is then moved over the target with write-through. Read-only or folder
 * targets are refused up front. The old file's hidden, system and archive attributes carry over. A
 * move refused for a sharing violation or denied access is retried for about half a second before
 * the write fails.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/unique_handle.h"
#include "settings/atomic_file.h"

namespace tarvex {

namespace {

// INVALID_HANDLE_VALUE, not null, is what CreateFileA returns on failure, so it marks the empty
// handle.
struct FileHandleTraits {
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;

bool writeAll(HANDLE h, std::string_view content) {
    while (!content.empty()) {
        // WriteFile takes a DWORD length, so each call writes at most 0x10000000 bytes. Zero bytes
        // written counts as failure, which keeps the loop from spinning.
        const DWORD chunk = content.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(content.size());
        DWORD written = 0;
        if (!::WriteFile(h, content.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        content.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool replaceFileAtomically(const std::string& path, std::string_view content) {
    // INVALID_FILE_ATTRIBUTES means there is no file to check, and the write proceeds as for a new
    // one.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return false;
    }

    static std::atomic<unsigned> counter{0};
    std::string tempPath;
    UniqueFileHandle file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        // CREATE_NEW fails with ERROR_FILE_EXISTS on a name clash, and the loop then tries the
        // next counter value, up to 100 times. Any other error returns at once.
        tempPath = path + ".tmp" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
        file.reset(::CreateFileA(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && ::GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    if (!file) {
        return false;
    }

    // The handle is closed before the attributes are set and the move is made, because it was
    // opened without sharing.
    bool ok = writeAll(file.get(), content) && ::FlushFileBuffers(file.get());
    file.reset();
    // A failure to copy the attributes is ignored.
    if (ok && attributes != INVALID_FILE_ATTRIBUTES) {
        // The new file takes the old one's place as it was (hidden, say).
        ::SetFileAttributesA(tempPath.c_str(), attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                             FILE_ATTRIBUTE_ARCHIVE));
    }
    // A virus scanner or the search indexer may hold the file open for a moment: try again briefly before the
    // write counts as refused.
    for (int attempt = 0; ok; ++attempt) {
        if (::MoveFileExA(tempPath.c_str(), path.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            break;
        }
        const DWORD error = ::GetLastError();
        // The retries run up to ten times, 50 ms apart: attempts 0 to 9 sleep and try again, and a
        // failure at attempt 10 gives up. Any other error gives up at once.
        ok = attempt < 10 && (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED);
        if (ok) {
            ::Sleep(50);
        }
    }
    // The temporary is deleted on failure, so the target keeps its old content.
    if (!ok) {
        ::DeleteFileA(tempPath.c_str());
    }
    return ok;
}

}  // namespace tarvex
