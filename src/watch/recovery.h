#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "watch/tree_snapshot.h"

namespace tarvex::watch {

// A change found by comparing the disk with the snapshot, as the host records it.
struct RecoveredChange {
    std::string_view actionName;  // "ADDED", "DELETED" or "MODIFIED"
    std::string name;             // relative, in the system code page
    bool isDir = false;
};

// The session's memory of the watched tree and its way back to a complete record after a loss: the snapshot
// is built when the watch starts, kept current from the records of every completion, and compared with the
// disk where changes were lost. Shared by every change reader; runs on the wait thread. Not thread-safe.
class Recovery {
public:
    Recovery(std::string rootPath, bool subtree, std::uint32_t notifyFilter);

    // The first picture of the tree. Ends early when `control.cancel` is set.
    ScanStats build(const ScanControl& control);

    // Applies the records of one completed read (extended layout) to the snapshot. When the completion ends
    // with a loss or with the watched directory back, returns the directory to compare with the disk
    // (relative, "" for the whole tree).
    std::optional<std::string> apply(const std::uint8_t* buffer, std::size_t size);

    // Compares `relDir` (its whole subtree when watching the subtree) with the snapshot, brings the snapshot
    // up to date and returns the differences that the notify filter asks for: removals, then additions, then
    // modifications.
    std::vector<RecoveredChange> recover(const std::string& relDir, const ScanControl& control);

    const TreeSnapshot& snapshot() const { return snapshot_; }

private:
    bool stateOf(const std::string& relPath, EntryState& state) const;
    void takeIn(const std::string& relPath);

    std::string root_;
    bool subtree_;
    std::uint32_t filter_;
    TreeSnapshot snapshot_;
};

}  // namespace tarvex::watch
