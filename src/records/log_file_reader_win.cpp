#include <windows.h>

#include "platform/errors.h"
#include "records/log_file_reader.h"

namespace tarvex {

LogFileReader::LogFileReader(const std::string& path) : path_(path) {
    // Shared as a C runtime open would share it: the daily log may be appended to meanwhile.
    file_.reset(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) {
        throw FileOpenError(path, static_cast<int>(::GetLastError()));
    }
    if (::GetFileType(file_.get()) != FILE_TYPE_DISK) {
        throw Error(path + " is not a regular file");
    }
}

std::size_t LogFileReader::read(char* buffer, std::size_t size) {
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(file_.get(), buffer, chunk, &got, nullptr)) {
        throw InOutError(inOutCodeFromSystem(static_cast<int>(::GetLastError())), path_);
    }
    return got;
}

}  // namespace tarvex
