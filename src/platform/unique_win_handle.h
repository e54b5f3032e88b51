#pragma once

#include <windows.h>

#include "platform/unique_handle.h"

namespace tarvex {

// Handles that are null when absent (mutexes, completion ports, events, threads).
struct WinHandleTraits {
    static HANDLE invalid() noexcept { return nullptr; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};

// Handles that CreateFile returns: INVALID_HANDLE_VALUE when absent.
struct WinFileHandleTraits {
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};

using UniqueWinHandle = UniqueHandle<WinHandleTraits>;
using UniqueWinFileHandle = UniqueHandle<WinFileHandleTraits>;

}  // namespace tarvex
