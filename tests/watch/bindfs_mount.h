#pragma once
// Linux tests only (included by *_linux_test.cpp).

#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "watch/fs/fs_kind.h"

extern char** environ;

namespace tarvex::testing {

// A FUSE folder for the tests: `bindfs -f under mountPoint` run as a child process, so that the test can kill
// the daemon (the share drops) and mount again. What is written in `under` reaches the mount unseen by
// inotify, as another machine's writes reach an NFS or SMB share.
class BindfsMount {
public:
    // Why real FUSE cases cannot run here ("" when they can): no bindfs, no /dev/fuse, not root.
    static std::string unavailable();

    BindfsMount(std::string under, std::string mountPoint);  // mounts; mounted() says whether it worked
    ~BindfsMount();                                          // kills the daemon, unmounts
    BindfsMount(const BindfsMount&) = delete;
    BindfsMount& operator=(const BindfsMount&) = delete;

    bool mounted() const { return pid_ > 0; }
    // Kills the daemon: the mount stays, and every access to it fails with ENOTCONN.
    void kill();
    // Unmounts what is left and mounts again.
    bool remount();

private:
    bool start();
    void stop();

    std::string under_, mountPoint_;
    int pid_ = -1;
};

}  // namespace tarvex::testing

namespace tarvex::testing {

namespace bindfs_detail {

inline bool isMounted(const std::string& path, bool& fuse) {
    std::ifstream in("/proc/self/mountinfo");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& m : watch::parseMountInfo(text)) {
        if (m.path == path) {
            fuse = m.type.rfind("fuse", 0) == 0;
            return true;
        }
    }
    return false;
}

// Waits for a condition that another process brings about (the daemon mounting), at most 10 s.
template <typename Condition>
bool waitFor(Condition done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace bindfs_detail

inline std::string BindfsMount::unavailable() {
    if (::access("/usr/bin/bindfs", X_OK) != 0) {
        return "bindfs is not installed (tools/deps.sh test)";
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        return "no /dev/fuse here";
    }
    if (::geteuid() != 0) {
        return "mounting a FUSE folder for the test needs root";
    }
    return {};
}

inline BindfsMount::BindfsMount(std::string under, std::string mountPoint)
    : under_(std::move(under)), mountPoint_(std::move(mountPoint)) {
    start();
}

inline BindfsMount::~BindfsMount() {
    stop();
}

inline bool BindfsMount::start() {
    const char* argv[] = {"bindfs", "-f", "-o", "allow_other", under_.c_str(), mountPoint_.c_str(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/usr/bin/bindfs", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        return false;
    }
    bool fuse = false;
    if (!bindfs_detail::waitFor([&] { return bindfs_detail::isMounted(mountPoint_, fuse) && fuse; })) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    pid_ = pid;
    return true;
}

inline void BindfsMount::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;  // the mount stays, dead
    }
}

inline void BindfsMount::stop() {
    kill();
    bool fuse = false;
    while (bindfs_detail::isMounted(mountPoint_, fuse) && fuse) {
        if (::umount2(mountPoint_.c_str(), MNT_DETACH) != 0) {
            break;
        }
    }
    pid_ = -1;
}

inline bool BindfsMount::remount() {
    stop();
    return start();
}

}  // namespace tarvex::testing
