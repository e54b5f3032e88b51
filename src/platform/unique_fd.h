#pragma once

#include "platform/unique_handle.h"

namespace tarvex {

struct FdTraits {
    static constexpr int invalid() noexcept { return -1; }
    static void close(int fd) noexcept;
};

// A POSIX file descriptor owner.
using UniqueFd = UniqueHandle<FdTraits>;

}  // namespace tarvex
