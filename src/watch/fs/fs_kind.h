#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::watch {

// File systems whose content can change without this machine's kernel seeing it: network shares (NFS,
// SMB/CIFS, 9p, Ceph, AFS...), cluster file systems and FUSE (the daemon's own storage, an sshfs or rclone
// remote). inotify reports only what goes through this machine's own mount there, so such folders are polled.

// By the type name of /proc/self/mountinfo ("nfs4", "cifs", "fuse.sshfs", "fuseblk"...).
bool unreportedFsType(std::string_view type);
// By statfs's f_type: the file system's usual type name, empty for one that reports every change.
std::string_view unreportedFsMagic(std::uint64_t magic);

// The type said of a folder whose server refused change notification when its read was armed.
inline constexpr std::string_view kNoNotificationType = "no change notification";

// True for the errors of a share that stopped answering (a FUSE daemon gone, a server away).
bool shareDropped(int error);

// True when a read of the watched folder failed with `error` because its share went away: the reader says
// when it answers again, and the comparison waits for that (Windows); Linux: never, such shares are polled.
bool readLostToDroppedShare(int error);

// One line of /proc/self/mountinfo: where it is mounted (escapes such as "\040" decoded) and its type.
struct MountPoint {
    std::string path;
    std::string type;
};
// Lines that cannot be read are passed over.
std::vector<MountPoint> parseMountInfo(std::string_view text);

// A folder of the watched tree to poll: relative to the watched folder ("" for itself; '/' between parts) and
// the type of its file system, for the row that says so.
struct PolledFolder {
    std::string relDir;
    std::string type;
};

// The folders of `mounts` (absolute, canonical paths) inside `canonicalRoot` (itself included when
// `rootType` is not empty: the watched folder's own file system is one to poll), with their subtrees when
// `subtree`. A folder inside another one polled is covered by it and not listed again. Sorted by path.
std::vector<PolledFolder> polledFolders(const std::string& canonicalRoot, const std::string& rootType,
                                        bool subtree, const std::vector<MountPoint>& mounts);

// The folders of the watched tree at `root` to poll, as the system says now (fs_kind_linux.cpp: statfs and
// /proc/self/mountinfo). Windows: empty; a server that refuses change notification shows when the read is
// armed.
std::vector<PolledFolder> findPolledFolders(const std::string& root, bool subtree);

}  // namespace tarvex::watch
