#include "who/helper/makers.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace tarvex::who {

namespace {

constexpr auto kKeepEnded = std::chrono::seconds(5);
constexpr std::size_t kMaxEntries = 8192;
constexpr std::size_t kMaxUsers = 4096;

bool ended(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) != 0;
}

// The value of one "Key:\t..." line of the status text.
std::string_view field(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':') {
            std::string_view value = line.substr(key.size() + 1);
            while (!value.empty() && (value.front() == '\t' || value.front() == ' ')) {
                value.remove_prefix(1);
            }
            return value;
        }
        at = end + 1;
    }
    return {};
}

}  // namespace

bool Makers::parseStatus(std::string_view text, std::string& program, uid_t& uid) {
    // Name: the kernel writes a line break and a backslash in the name as \n and \\.
    const std::string_view name = field(text, "Name");
    program.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size()) {
            ++i;
            program += name[i] == 'n' ? '\n' : name[i];
        } else {
            program += name[i];
        }
    }
    // Uid: real, effective, saved, file system.
    const std::string ids(field(text, "Uid"));
    unsigned long u[4] = {};
    if (program.empty() || std::sscanf(ids.c_str(), "%lu %lu %lu %lu", &u[0], &u[1], &u[2], &u[3]) != 4) {
        return false;
    }
    uid = static_cast<uid_t>(u[3]);
    return true;
}

const std::string& Makers::userName(uid_t uid) {
    auto it = users_.find(uid);
    if (it == users_.end()) {
        if (users_.size() >= kMaxUsers) {
            users_.clear();
        }
        std::vector<char> buffer(4096);
        passwd pw{};
        passwd* found = nullptr;
        const bool named = getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found;
        it = users_.emplace(uid, named ? std::string(found->pw_name) : std::to_string(uid)).first;
    }
    return it->second;
}

bool Makers::refresh(Entry& entry) {
    char text[4096];
    const ssize_t n = pread(entry.status.get(), text, sizeof text, 0);
    std::string program;
    uid_t uid = 0;
    if (n <= 0 || !parseStatus(std::string_view(text, static_cast<std::size_t>(n)), program, uid)) {
        return false;
    }
    if (program != entry.maker.program) {
        entry.maker.program = std::move(program);
    }
    const std::string& user = userName(uid);
    if (user != entry.maker.user) {
        entry.maker.user = user;
    }
    return true;
}

const Makers::Maker& Makers::of(pid_t pid, int pidfd) {
    const UniqueFd fd(pidfd);
    const auto now = std::chrono::steady_clock::now();
    if (pid <= 0) {
        return nobody_;
    }
    if (auto it = entries_.find(pid); it != entries_.end()) {
        // Still readable: the process we saw holds the pid, so the change is its own.
        if (refresh(it->second)) {
            it->second.lastSeen = now;
            return it->second.maker;
        }
        entries_.erase(it);
    }
    if (!fd) {
        return nobody_;  // ended before its change was read: cannot be named
    }
    Entry entry;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    entry.status.reset(open(path, O_RDONLY | O_CLOEXEC));
    // The file opened is the event's process's only if that process still lives afterwards: one that ended
    // in between may have left its pid to another.
    if (!entry.status || ended(fd.get()) || !refresh(entry)) {
        return nobody_;
    }
    makeRoom();
    entry.lastSeen = now;
    return entries_.insert_or_assign(pid, std::move(entry)).first->second.maker;
}

void Makers::makeRoom() {
    if (entries_.size() < kMaxEntries) {
        return;
    }
    sweep();
    if (entries_.size() >= kMaxEntries) {
        // Many live processes: the one not seen longest goes (it is read again when next seen).
        const auto oldest = std::min_element(
            entries_.begin(), entries_.end(),
            [](const auto& a, const auto& b) { return a.second.lastSeen < b.second.lastSeen; });
        entries_.erase(oldest);
    }
}

void Makers::sweep() {
    const auto now = std::chrono::steady_clock::now();
    char byte;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (now - it->second.lastSeen > kKeepEnded && pread(it->second.status.get(), &byte, 1, 0) <= 0) {
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace tarvex::who
