/*
 * Closes a descriptor for UniqueFd; the result of close is not looked at.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

namespace tarvex {

void FdTraits::close(int fd) noexcept {
    ::close(fd);
}

}  // namespace tarvex
