#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/unique_fd.h"

namespace tarvex::who {

// Who made a change: the program name and user of its process, as the process is when its change is read.
//
// For each process seen, its /proc/<pid>/status stays open. That open file belongs to the process it was
// opened on, not to the pid: it reads while that process lives and fails once it is gone, so a pid used
// again by another process never reads the first one's file. Each change reads it again (one read), so a
// program that runs another (exec) or takes on another user (setuid) is named as it is now, never as it was.
// A process that ended before its change was read cannot be named: nothing is guessed.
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

    // The program name and the file system user (the identity the kernel checked for the change) from the
    // text of a /proc/<pid>/status; false when it has neither.
    static bool parseStatus(std::string_view text, std::string& program, uid_t& uid);

private:
    struct Entry {
        Maker maker;
        UniqueFd status;  // /proc/<pid>/status of this very process
        std::chrono::steady_clock::time_point lastSeen;
    };
    // Reads the entry's process again; false when it has gone.
    bool refresh(Entry& entry);
    const std::string& userName(uid_t uid);
    void makeRoom();

    std::unordered_map<pid_t, Entry> entries_;
    std::unordered_map<uid_t, std::string> users_;
    Maker nobody_;
};

}  // namespace tarvex::who
