#pragma once

// The inner layout of TreeSnapshot, shared by the files that make it up: the store with its name index
// (tree_snapshot.cpp), the walk over the disk (tree_snapshot_walk.cpp) and the updates from events
// (tree_snapshot_events.cpp). Not part of the public face.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "watch/fs/dir_scan.h"
#include "watch/snapshot/tree_snapshot.h"

namespace tarvex::watch {

namespace snapshot_detail {

inline constexpr std::uint8_t kIsDir = 1;
inline constexpr std::uint8_t kLink = 2;   // a link or reparse point: never descended
inline constexpr std::uint8_t kLoop = 4;   // a directory reached a second time: not descended
inline constexpr std::uint8_t kFresh = 8;  // added by the walk under way; its content is new as well

inline std::string joinPath(std::string_view parent, std::string_view name) {
    std::string p;
    p.reserve(parent.size() + 1 + name.size());
    p.append(parent);
    if (!parent.empty()) {
        p.push_back(TreeSnapshot::kSeparator);
    }
    p.append(name);
    return p;
}

// The parts of a relative path, empty parts (doubled or outer separators) left out.
inline std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(TreeSnapshot::kSeparator, start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

}  // namespace snapshot_detail

struct TreeSnapshot::Entry {
    std::uint32_t nameOff = 0;
    std::uint32_t hash = 0;
    std::uint32_t child = kNone;  // the directory's own entries, when it is descended
    std::uint16_t nameLen = 0;
    std::uint8_t flags = 0;
    std::uint8_t spare = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
};

struct TreeSnapshot::Dir {
    std::vector<Entry> entries;
    std::vector<std::uint32_t> slots;  // open addressing, entry index + 1, 0 = free; empty for small dirs
    DirIdentity identity;
    std::int64_t listedMtimeNs = 0;  // the directory's last write time at its latest listing
    std::int64_t mtimeSeenAt = 0;    // when a listing first saw that time (steady clock, ns)
    bool live = false;
    bool listed = false;   // its entries were read from the disk (or it was made empty under our eyes)
    bool settled = false;  // listedMtimeNs alone says whether entries came or went (see ScanControl)
};

}  // namespace tarvex::watch
