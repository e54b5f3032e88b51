#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "watch/change.h"
#include "watch/fs/dir_scan.h"
#include "watch/snapshot/tree_snapshot.h"

namespace tarvex::watch {

// The session's memory of the watched tree and its way back to a complete record after a loss: the snapshot
// is built when the watch starts, kept current from the changes of every batch, and compared with the
// disk where changes were lost. Shared by every change source; runs on the session's worker. Not thread-safe.
class Recovery {
public:
    Recovery(std::string rootPath, bool subtree, std::uint32_t notifyFilter,
             ArrivingContent arriving = ArrivingContent::kToldByReader);

    // The first picture of the tree. Ends early when `control.cancel` is set.
    ScanStats build(const ScanControl& control);

    // Applies the changes of one completed read to the snapshot, which holds what the rows have told so far
    // (the first picture being the tree Start found), and keeps each change only where it fits that: an
    // addition of an absent entry, a removal or a write of a present one, a rename from a present name to an
    // absent one. A change that the snapshot already reflects (queued before a comparison that recorded it,
    // the first picture included, whose folders are listed one after another while changes are queued) is
    // taken out; one that does not fit otherwise
    // has its name compared with the disk instead, and the differences take its place. When the batch ends
    // with a loss or with the watched directory back, returns the directory to compare with the disk
    // (relative, "" for the whole tree). `control` serves those comparisons (exclusions, cancel).
    std::optional<std::string> apply(std::vector<Change>& changes, const ScanControl& control = {});

    // The read armed last watches the whole subtree (the box may change between two reads): the snapshot
    // follows, taking in the content that no change told as Start's picture takes it in. What it finds
    // changed at the top folders themselves leads the next batch that apply returns: the snapshot holds it
    // already, so the changes the system then reads of it are taken out as told.
    void followSubtree(bool subtree, const ScanControl& control);

    // Compares `relDir` (its whole subtree when watching the subtree) with the snapshot, brings the snapshot
    // up to date and returns the differences that the notify filter asks for, as changes: removals, then
    // additions, then modifications.
    std::vector<Change> recover(const std::string& relDir, const ScanControl& control);

    const TreeSnapshot& snapshot() const { return snapshot_; }

private:
    // The entry's state on the disk: one stat, relative to its folder, which stays open for the next entry
    // of the same folder until the batch is applied.
    bool stateOf(const std::string& relPath, EntryState& state);
    bool wants(bool isDir) const;
    void added(Change c, const ScanControl& control, std::vector<Change>& out,
               std::optional<std::string>& rescan);
    static void widen(std::optional<std::string>& rescan, const std::string& dir);
    void removed(Change c, std::vector<Change>& out);
    void modified(Change c, std::vector<Change>& out);
    void renamed(Change from, Change to, const ScanControl& control, std::vector<Change>& out);
    // Compares the one name `relPath` (with its subtree) with the disk; the differences go to `out`.
    void compareName(const std::string& relPath, const ScanControl& control, std::vector<Change>& out);
    void appendDifferences(std::vector<Difference> found, std::vector<Change>& out) const;

    std::string root_;
    bool subtree_;
    std::uint32_t filter_;
    ArrivingContent arriving_;
    TreeSnapshot snapshot_;
    std::string openParent_;  // the folder open as parentLister_, while a batch is applied
    DirLister parentLister_;
    bool parentOpen_ = false;
    std::vector<Change> untold_;  // found by followSubtree, rows of the next batch
};

}  // namespace tarvex::watch
