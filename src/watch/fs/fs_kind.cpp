/*
 * Decides which folders of a watched tree must be polled because their file systems may change
 * without local notice. Mount type names and statfs magic numbers are matched against fixed
 * tables. parseMountInfo turns mountinfo text into mount points using fields and unescape.
 * polledFolders keeps those of an unreported type inside the root and drops any folder already
 * covered by an outer one, while shareDropped classifies the error codes of a share that stopped
 * answering, per platform.
 */
#include "watch/fs/fs_kind.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace tarvex::watch {

namespace {

// Type names as the kernel gives them in mountinfo; FUSE file systems appear as "fuse", "fuseblk" or
// "fuse.<subtype>" and are all polled.
constexpr std::array<std::string_view, 22> kUnreportedTypes = {
    "nfs",     "nfs4",     "cifs",      "smb3",     "smbfs",  "9p",    "ceph", "afs",
    "openafs", "virtiofs", "fuse",      "fuseblk",  "coda",   "ncpfs", "gfs2", "ocfs2",
    "lustre",  "gpfs",     "glusterfs", "orangefs", "beegfs", "davfs"};

// statfs f_type values (linux/magic.h and the file systems' own headers), with the name mountinfo gives.
struct Magic {
    std::uint64_t value;
    std::string_view name;
};
// Searched linearly by unreportedFsMagic, which returns the paired name.
constexpr std::array<Magic, 17> kUnreportedMagics = {{
    {0x6969, "nfs"},
    {0x517B, "smbfs"},
    {0xFF534D42, "cifs"},
    {0xFE534D42, "smb3"},
    {0x65735546, "fuse"},  // virtiofs too
    {0x01021997, "9p"},
    {0x00C36400, "ceph"},
    {0x5346414F, "afs"},
    {0x6B414653, "openafs"},
    {0x73757245, "coda"},
    {0x564C, "ncpfs"},
    {0x01161970, "gfs2"},
    {0x7461636F, "ocfs2"},
    {0x0BD00BD0, "lustre"},
    {0x47504653, "gpfs"},
    {0x20030528, "orangefs"},
    {0x19830326, "beegfs"},
}};

// mountinfo writes space, tab, newline and backslash in paths as a backslash and three octal digits.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape needs the backslash plus three characters; with fewer, or a non-octal digit
        // among them, the backslash is kept as is. "\040" gives 0*64+4*8+0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view oct = field.substr(i + 1, 3);
            if (std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>((oct[0] - '0') * 64 + (oct[1] - '0') * 8 + (oct[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Splits on spaces only; runs of spaces yield no empty fields.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') {
            ++i;
        }
        if (i > start) {
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

// `path` relative to `root` when it is `root` or inside it ("" for the root itself).
bool inside(const std::string& root, const std::string& path, std::string& rel) {
    if (path == root) {
        rel.clear();
        return true;
    }
    // The trailing slash makes root "/mnt/a" take "/mnt/a/b/c" as "b/c" but reject "/mnt/ab"; root
    // "/" already ends in one.
    const std::string prefix = root == "/" ? root : root + "/";
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
        rel = path.substr(prefix.size());
        return true;
    }
    return false;
}

}  // namespace

bool shareDropped(int error) {
#ifdef _WIN32
    return error == 64 /* ERROR_NETNAME_DELETED */ || error == 59 /* ERROR_UNEXP_NET_ERR */ ||
           error == 53 /* ERROR_BAD_NETPATH */ || error == 1231 /* ERROR_NETWORK_UNREACHABLE */;
#else
    return error == ENOTCONN || error == EIO || error == ESTALE || error == EHOSTDOWN ||
           error == EHOSTUNREACH || error == ETIMEDOUT || error == ECONNABORTED || error == ECONNRESET;
#endif
}

bool unreportedFsType(std::string_view type) {
    // Any FUSE subtype, e.g. "fuse.sshfs", matches by this prefix.
    if (type.substr(0, 5) == "fuse.") {
        return true;
    }
    return std::find(kUnreportedTypes.begin(), kUnreportedTypes.end(), type) != kUnreportedTypes.end();
}

std::string_view unreportedFsMagic(std::uint64_t magic) {
    for (const Magic& m : kUnreportedMagics) {
        if (m.value == magic) {
            return m.name;
        }
    }
    return {};
}

std::vector<MountPoint> parseMountInfo(std::string_view text) {
    std::vector<MountPoint> out;
    while (!text.empty()) {
        // A last line without a newline is handled: npos takes the rest and empties the text.
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // id parent major:minor root mountpoint options [optional fields...] - type source superoptions
        const std::vector<std::string_view> f = fields(line);
        const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        // A line is kept only when "-" stands after at least the six fixed fields and is followed
        // by the type; the mount point is the fifth field.
        if (f.size() < 5 || dash == f.end() || dash - f.begin() < 6 || dash + 1 == f.end()) {
            continue;
        }
        out.push_back(MountPoint{unescape(f[4]), unescape(*(dash + 1))});
    }
    return out;
}

std::vector<PolledFolder> polledFolders(const std::string& canonicalRoot, const std::string& rootType,
                                        bool subtree, const std::vector<MountPoint>& mounts) {
    std::vector<PolledFolder> found;
    if (!rootType.empty()) {
        found.push_back(PolledFolder{"", rootType});
    }
    if (subtree) {
        for (const MountPoint& m : mounts) {
            std::string rel;
            // A non-empty rel keeps a mount exactly at the root from being added again; only
            // rootType decides the root.
            if (unreportedFsType(m.type) && inside(canonicalRoot, m.path, rel) && !rel.empty()) {
                found.push_back(PolledFolder{rel, m.type});
            }
        }
    }
    // A prefix sorts before its extensions, so "" comes first and "a" < "a/b" < "ab".
    std::sort(found.begin(), found.end(),
              [](const PolledFolder& a, const PolledFolder& b) { return a.relDir < b.relDir; });
    // Sorted, a folder comes before what lies inside it: keep only the outermost.
    std::vector<PolledFolder> out;
    for (PolledFolder& p : found) {
        const bool covered = std::any_of(out.begin(), out.end(), [&](const PolledFolder& kept) {
            // Covered means equal to a kept folder or under it plus "/": with "a" kept, "a/b" is
            // dropped and "ab" kept; a kept "" drops everything else.
            return kept.relDir.empty() || p.relDir == kept.relDir ||
                   p.relDir.compare(0, kept.relDir.size() + 1, kept.relDir + "/") == 0;
        });
        if (!covered) {
            out.push_back(std::move(p));
        }
    }
    return out;
}

}  // namespace tarvex::watch
