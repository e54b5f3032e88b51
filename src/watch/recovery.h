#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "watch/change.h"
#include "watch/dir_scan.h"
#include "watch/tree_snapshot.h"

namespace tarvex::watch {

// The session's memory of the watched tree and its way back to a complete record after a loss: the snapshot
// is built when the watch starts, kept current from the changes of every completion, and compared with the
// disk where changes were lost. Shared by every change reader; runs on the wait thread. Not thread-safe.
class Recovery {
public:
    Recovery(std::string rootPath, bool subtree, std::uint32_t notifyFilter);

    // The first picture of the tree. Ends early when `control.cancel` is set.
    ScanStats build(const ScanControl& control);

    // Applies the changes of one completed read to the snapshot and takes out those that only repeat what a
    // comparison already recorded (they must not give a second row). When the batch ends with a loss or
    // with the watched directory back, returns the directory to compare with the disk (relative, "" for
    // the whole tree).
    std::optional<std::string> apply(std::vector<Change>& changes);

    // Compares `relDir` (its whole subtree when watching the subtree) with the snapshot, brings the snapshot
    // up to date and returns the differences that the notify filter asks for, as changes: removals, then
    // additions, then modifications.
    std::vector<Change> recover(const std::string& relDir, const ScanControl& control);

    // Every change queued before the latest comparison has been applied: what the comparisons recorded can
    // no longer come again as changes of its own.
    void forgetRecovered() { recovered_.clear(); }
    std::size_t recoveredPending() const { return recovered_.size(); }

    const TreeSnapshot& snapshot() const { return snapshot_; }

private:
    enum class Recorded : std::uint8_t { kAdded, kRemoved };

    // The entry's state on the disk: one stat, relative to its folder, which stays open for the next entry
    // of the same folder until the batch is applied.
    bool stateOf(const std::string& relPath, EntryState& state);
    void takeIn(const std::string& relPath);
    // True when the comparison recorded `relPath` as `kind` and nothing about it was applied since; the entry
    // is forgotten either way, so that only the first such change counts as a repeat.
    bool repeats(const std::string& relPath, Recorded kind);

    std::string root_;
    bool subtree_;
    std::uint32_t filter_;
    TreeSnapshot snapshot_;
    std::string openParent_;  // the folder open as parentLister_, while a batch is applied
    DirLister parentLister_;
    bool parentOpen_ = false;
    // What the comparisons recorded, by a hash of the relative path, while changes queued before them (in
    // the system or in the reader) may still come: an entry found by the comparison whose creation is still
    // queued would otherwise be recorded twice.
    std::unordered_map<std::uint64_t, Recorded> recovered_;
};

}  // namespace tarvex::watch
