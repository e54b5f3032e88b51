#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/unique_fd.h"

namespace tarvex::who {

// The folders below the watched folder, as the kernel names them in events: by file handle. Each folder is
// a node with a link to its parent and its own name, so memory grows with the number of folders, not with
// their depth, and a path is put together when a record needs it.
//
// Folders are found only through folder descriptors: from the watched folder's descriptor (opened once, as
// the calling user) down, one name at a time, never following a symbolic link, or by opening a known
// handle. No path string is ever resolved, so no folder outside the tree can be filed under a name inside
// it. A folder deleted or moved away is dropped with everything below it; a name that now holds another
// folder is dropped and walked again.
class DirTree {
public:
    using Id = std::uint32_t;
    static constexpr Id kNone = UINT32_MAX;
    static constexpr Id kRoot = 0;
    using Clock = std::chrono::steady_clock;

    // What the user's rights on a folder were found to be, kept with the folder.
    struct Rights {
        unsigned bits = 0;  // 4 read, 1 search
        bool known = false;
        Clock::time_point checked;
    };

    // `rootFd`: the watched folder, also used to open handles on its file system (not taken over).
    explicit DirTree(int rootFd);

    // Forgets everything and walks the tree from the watched folder (one file system); the folders known.
    std::size_t walk();
    // The folder with this handle (the bytes of a struct file_handle), if it is known.
    Id find(std::string_view handle) const;
    // A folder `name` was made or moved into `parent`: the folder now at that name is placed and walked.
    void added(Id parent, std::string_view name);
    // The entry `name` of `parent` was deleted or moved away: it and all below it are dropped.
    void removed(Id parent, std::string_view name);
    // The child folder `name` of `parent`, if known.
    Id child(Id parent, std::string_view name) const;
    Id parentOf(Id id) const { return nodes_[id].parent; }
    // The path relative to the watched folder ("" for it), '/' between names.
    std::string path(Id id) const;
    // The folder opened by its handle for reading; invalid when it is gone.
    UniqueFd open(Id id) const;
    Rights& rights(Id id) { return nodes_[id].rights; }
    std::size_t size() const { return byHandle_.size(); }

private:
    struct Node {
        Id parent = kNone;
        Id firstChild = kNone;
        Id next = kNone;  // siblings
        Id prev = kNone;
        std::string name;
        const std::string* handle = nullptr;   // the key in byHandle_
        const std::string* nameKey = nullptr;  // the key in byName_
        Rights rights;
    };

    // Places the folder open as `fd` as `name` in `parent`; the node and whether it is new there (so its
    // contents must be walked), or kNone.
    std::pair<Id, bool> place(Id parent, std::string_view name, int fd);
    void walkBelow(Id top);
    void drop(Id id);
    static std::string nameKey(Id parent, std::string_view name);

    int rootFd_;
    dev_t dev_ = 0;
    std::vector<Node> nodes_;
    std::vector<Id> free_;
    std::unordered_map<std::string, Id> byHandle_;
    std::unordered_map<std::string, Id> byName_;  // parent id bytes + name -> child
};

}  // namespace tarvex::who
