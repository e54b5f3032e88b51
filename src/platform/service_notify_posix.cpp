/*
 * Linux side of the service-manager link. notifyServiceManager sends one datagram to the
 * NOTIFY_SOCKET address. toTheJournal checks JOURNAL_STREAM against standard error to tell whether
 * output goes to the journal.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/service_notify.h"
#include "platform/unique_fd.h"

namespace tarvex {

bool notifyServiceManager(std::string_view state) {
    const char* socketName = std::getenv("NOTIFY_SOCKET");
    // Only a path or an abstract name starting with '@' is accepted.
    if (socketName == nullptr || (socketName[0] != '/' && socketName[0] != '@')) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(socketName);
    // The name must leave at least one byte of sun_path unused, so the zeroed address still ends
    // in a null.
    if (length >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, socketName, length);
    if (address.sun_path[0] == '@') {
        address.sun_path[0] = '\0';  // the abstract namespace
    }
    const UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return false;
    }
    // The address length covers the name bytes only, with no terminator; an abstract name counts
    // its leading zero byte.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    return ::sendto(fd.get(), state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                    size) == static_cast<ssize_t>(state.size());
}

bool toTheJournal() {
    // "device:inode" of the journal's stream: ours only if standard error is still that stream.
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) {
        return false;
    }
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) {
        return false;
    }
    struct stat st {};
    // Descriptor 2 is standard error; a redirected stream has another device or inode and gives
    // false.
    return ::fstat(2, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

}  // namespace tarvex
