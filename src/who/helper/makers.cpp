#include "who/helper/makers.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tarvex::who {

namespace {

constexpr auto kKeepEnded = std::chrono::seconds(5);
constexpr std::size_t kMaxEntries = 8192;

std::string readSmallFile(const std::string& path) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return {};
    }
    std::string text(4096, '\0');
    const ssize_t n = read(fd.get(), text.data(), text.size());
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

// The file system user of the process (the fourth Uid: field): the identity the kernel checked for the
// change.
bool fsUid(const std::string& status, uid_t& uid) {
    const std::size_t at = status.find("\nUid:");
    if (at == std::string::npos) {
        return false;
    }
    unsigned long ids[4] = {};
    if (std::sscanf(status.c_str() + at + 5, "%lu %lu %lu %lu", &ids[0], &ids[1], &ids[2], &ids[3]) != 4) {
        return false;
    }
    uid = static_cast<uid_t>(ids[3]);
    return true;
}

ino_t identityOf(int pidfd) {
    struct stat st {};
    return pidfd >= 0 && fstat(pidfd, &st) == 0 ? st.st_ino : 0;
}

bool ended(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return pidfd >= 0 && poll(&p, 1, 0) == 1;
}

}  // namespace

const std::string& Makers::userName(uid_t uid) {
    auto it = users_.find(uid);
    if (it == users_.end()) {
        std::vector<char> buffer(4096);
        passwd pw{};
        passwd* found = nullptr;
        const bool named = getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found;
        it = users_.emplace(uid, named ? std::string(found->pw_name) : std::to_string(uid)).first;
    }
    return it->second;
}

const Makers::Maker& Makers::of(pid_t pid, int pidfd) {
    UniqueFd fd(pidfd);
    const auto now = std::chrono::steady_clock::now();
    const ino_t identity = identityOf(fd.get());
    if (auto it = entries_.find(pid); it != entries_.end()) {
        // Without a pidfd the process has ended: the entry is its own unless the pid was used again by a
        // process we saw after it, which would have replaced the entry.
        if (!fd || identity == it->second.identity) {
            it->second.lastSeen = now;
            return it->second.maker;
        }
        entries_.erase(it);
    }
    if (pid <= 0 || !fd) {
        return nobody_;  // ended before its first change was read: cannot be named
    }
    const std::string base = "/proc/" + std::to_string(pid);
    std::string program = readSmallFile(base + "/comm");
    const std::string status = readSmallFile(base + "/status");
    uid_t uid = 0;
    // /proc was read for this very process only if it was still there afterwards (or a zombie, which keeps
    // its pid): a process that ended in between may have left its pid to another.
    if (program.empty() || !fsUid(status, uid) || (ended(fd.get()) && access(base.c_str(), F_OK) != 0)) {
        return nobody_;
    }
    if (program.back() == '\n') {
        program.pop_back();
    }
    if (entries_.size() >= kMaxEntries) {
        sweep();
    }
    Entry entry;
    entry.maker = {std::move(program), userName(uid)};
    entry.pidfd = std::move(fd);
    entry.identity = identity;
    entry.lastSeen = now;
    return entries_.insert_or_assign(pid, std::move(entry)).first->second.maker;
}

void Makers::sweep() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (now - it->second.lastSeen > kKeepEnded && ended(it->second.pidfd.get())) {
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace tarvex::who
