#pragma once

#include <string>
#include <string_view>

namespace tarvex {

// The outcome of appendWhole: 0 or the system error (errno, GetLastError), and whether the file had been
// opened (an open failure and a write failure are reported differently).
struct AppendResult {
    int error = 0;
    bool opened = false;
};

// Appends `bytes` to the file at `path`, creating it when missing, and closes it; other programs may read the
// file meanwhile, not write it. The bytes go out whole or not at all: a write that fails or stops short (a
// full disk) cuts the file back to its length before the call, so no part of them stays behind to be glued
// to the next append.
AppendResult appendWhole(const std::string& path, std::string_view bytes);

}  // namespace tarvex
