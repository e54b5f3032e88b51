#pragma once

#include <cstdio>

#include "platform/unique_handle.h"

namespace tarvex {

struct CFileTraits {
    static std::FILE* invalid() noexcept { return nullptr; }
    static void close(std::FILE* f) noexcept { std::fclose(f); }
};

// A C stream owner: closed on every way out. Callers that must see a failing close call closeChecked.
using CFile = UniqueHandle<CFileTraits>;

// Flushes and closes; the system error of the first failure, 0 when both succeed.
int closeChecked(CFile& file);

}  // namespace tarvex

namespace tarvex {

// The text-file code of a failed create: "not found" can then only mean a missing folder, which Windows
// reports as a path not found (3, "Invalid filename"); POSIX says ENOENT for both.
int creationErrorCode(int systemError);

}  // namespace tarvex
