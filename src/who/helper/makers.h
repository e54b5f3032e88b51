#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/unique_fd.h"

namespace tarvex::who {

// Who a process is: program name and user, looked up once per process. The first change of a pid fills the
// entry while the process most likely still lives, so a program that exits at once is named from the cache
// for its later changes. The entry keeps the process's pidfd: an event's pidfd on another process (the pid
// was used again) is told apart by its pidfs inode.
class Makers {
public:
    struct Maker {
        std::string program;
        std::string user;
    };

    // The maker of an event from `pid` whose pidfd is `pidfd` (taken over; -1 when the kernel had none:
    // the process had gone). Nothing (program empty) when it cannot be named.
    const Maker& of(pid_t pid, int pidfd);
    // Forgets processes that have ended and were not seen for a while.
    void sweep();
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Maker maker;
        UniqueFd pidfd;
        ino_t identity = 0;
        std::chrono::steady_clock::time_point lastSeen;
    };
    const std::string& userName(uid_t uid);

    std::unordered_map<pid_t, Entry> entries_;
    std::unordered_map<uid_t, std::string> users_;
    Maker nobody_;
};

}  // namespace tarvex::who
