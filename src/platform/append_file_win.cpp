/*
 * Windows side of appendWhole: opens or creates the file, notes its length, and writes the bytes
 * at its end in chunks; a write that fails part-way sets the end of file back to that length.
 */
#include <windows.h>

#include "platform/append_file.h"
#include "platform/unique_win_handle.h"

namespace tarvex {

AppendResult appendWhole(const std::string& path, std::string_view bytes) {
    AppendResult result;
    // Write access (not append-only) so that a failed line can be cut off again.
    UniqueWinFileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        result.error = static_cast<int>(::GetLastError());
        return result;
    }
    result.opened = true;
    LARGE_INTEGER before{};
    const LARGE_INTEGER zero{};
    // Moving zero bytes from the end does two things: it places the writes after the old content,
    // and it gives the old length to cut back to.
    if (!::SetFilePointerEx(file.get(), zero, &before, FILE_END)) {
        result.error = static_cast<int>(::GetLastError());
        return result;
    }
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // WriteFile takes a DWORD count, so a larger buffer goes out in pieces of at most
        // 0x10000000 bytes.
        const DWORD chunk = rest.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(rest.size());
        DWORD written = 0;
        if (!::WriteFile(file.get(), rest.data(), chunk, &written, nullptr)) {
            result.error = static_cast<int>(::GetLastError());
            break;
        }
        // A success that wrote nothing would loop forever, so it counts as a write fault.
        if (written == 0) {
            result.error = ERROR_WRITE_FAULT;
            break;
        }
        rest.remove_prefix(written);
    }
    if (result.error != 0) {
        // Cuts only when something was written; if the cut fails, the write's error is still what
        // is returned.
        if (rest.size() != bytes.size() && ::SetFilePointerEx(file.get(), before, nullptr, FILE_BEGIN)) {
            ::SetEndOfFile(file.get());
        }
        return result;
    }
    if (!::CloseHandle(file.release())) {
        result.error = static_cast<int>(::GetLastError());
    }
    return result;
}

}  // namespace tarvex
