#include <sys/vfs.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "watch/fs/fs_kind.h"

namespace tarvex::watch {

namespace {

std::string canonical(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

// The type to poll the folder at `path` by, or "" when its file system reports every change. A folder whose
// file system no longer answers (a FUSE daemon gone: ENOTCONN) is one to poll: it says nothing of changes.
std::string unreportedTypeAt(const std::string& path, const std::string& typeByName) {
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) {
        return errno == ENOTCONN ? (typeByName.empty() ? std::string("fuse") : typeByName) : std::string();
    }
    if (unreportedFsType(typeByName)) {
        return typeByName;
    }
    const std::string_view byMagic = unreportedFsMagic(static_cast<std::uint32_t>(fs.f_type));
    return std::string(byMagic);
}

}  // namespace

std::vector<PolledFolder> findPolledFolders(const std::string& root, bool subtree) {
    const std::string real = canonical(root);
    std::ifstream in("/proc/self/mountinfo");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<MountPoint> mounts = parseMountInfo(text);
    // The watched folder's own file system: the last mount at its path or above it is the one it is on.
    std::string rootMountType;
    std::size_t best = 0;
    for (const MountPoint& m : mounts) {
        const bool above = m.path == "/" || real == m.path ||
                           (real.size() > m.path.size() && real.compare(0, m.path.size(), m.path) == 0 &&
                            real[m.path.size()] == '/');
        if (above && m.path.size() >= best) {
            best = m.path.size();
            rootMountType = m.type;
        }
    }
    // statfs decides where mountinfo's name says nothing (a type unknown to the table but a known magic).
    for (MountPoint& m : mounts) {
        const bool below = m.path.size() > real.size() && m.path.compare(0, real.size(), real) == 0 &&
                           (real == "/" || m.path[real.size()] == '/');
        if (below && !unreportedFsType(m.type)) {
            const std::string t = unreportedTypeAt(m.path, "");
            if (!t.empty()) {
                m.type = t;
            }
        }
    }
    return polledFolders(real, unreportedTypeAt(real, rootMountType), subtree, mounts);
}

bool readLostToDroppedShare(int) {
    return false;  // a share's losses come from the poller, which compares when the share answers
}

}  // namespace tarvex::watch
