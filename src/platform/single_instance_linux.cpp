#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/single_instance.h"
#include "platform/unique_fd.h"

namespace tarvex {

// The marker is a socket bound to an abstract name: the kernel frees the name with the last descriptor, so a
// crashed copy never leaves a stale marker behind.
struct SingleInstanceGuard::Impl {
    UniqueFd socket;
};

SingleInstanceGuard::SingleInstanceGuard(const std::string& name) : impl_(std::make_unique<Impl>()) {
    const std::string marker = name + "-" + std::to_string(::getuid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace. Longer names are cut to what the address holds.
    const std::size_t length = std::min(marker.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, marker.data(), length);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return;
    }
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), size) == 0) {
        impl_->socket = std::move(fd);
    } else if (errno == EADDRINUSE) {
        anotherCopy_ = true;
    }
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

}  // namespace tarvex
