/*
 * Applies change events to the snapshot. Each call splits the path into a held parent directory
 * and a last name, and does nothing when that parent is not held. It then inserts, updates,
 * removes or moves the entry there. Inserts, removals and moves clear the parent's settled flag,
 * so the next walk lists that directory instead of trusting its unchanged write time. noteModified
 * passes unknown entries, or entries of another kind, on to noteAdded.
 */
#include "watch/snapshot/tree_snapshot.h"

#include "watch/snapshot/tree_snapshot_impl.h"

namespace tarvex::watch {

using snapshot_detail::kIsDir;
using snapshot_detail::kLink;
using snapshot_detail::kLoop;

// ---- updates from events ----

void TreeSnapshot::noteAdded(const std::string& relPath, const EntryState& s) {
    compactNames();
    std::uint32_t dir;
    std::string_view name;
    if (!locateParent(relPath, dir, name)) {
        return;
    }
    const std::uint32_t i = findIn(dir, name);
    if (i != kNone) {
        Entry& e = dirs_[dir].entries[i];
        // Same kind: only size and time are refreshed, and a directory's size is kept at 0.
        // Another kind: the old entry and its subtree are removed first, then the new one is
        // inserted.
        if (((e.flags & kIsDir) != 0) == s.isDir) {
            e.size = s.isDir ? 0 : s.size;
            e.mtimeNs = s.mtimeNs;
            return;
        }
        removeEntry(dir, i, relPath, nullptr);
    }
    // Told by an event, not listed: the directory's time no longer vouches for its entries.
    dirs_[dir].settled = false;
    std::uint32_t child = kNone;
    // When only top folders are followed (subtree_ false), a new directory gets no child, so later
    // events below it are ignored.
    if (s.isDir && subtree_) {
        child = newDir();
        dirs_[child].listed = true;  // made just now: empty, and what comes into it is told by events
    }
    insert(dir, name, s, 0, child);
}

void TreeSnapshot::noteRemoved(const std::string& relPath) {
    compactNames();
    std::uint32_t dir;
    std::string_view name;
    if (!locateParent(relPath, dir, name)) {
        return;
    }
    const std::uint32_t i = findIn(dir, name);
    if (i != kNone) {
        dirs_[dir].settled = false;
        removeEntry(dir, i, relPath, nullptr);
    }
}

void TreeSnapshot::noteModified(const std::string& relPath, const EntryState& s) {
    std::uint32_t dir;
    std::string_view name;
    if (!locateParent(relPath, dir, name)) {
        return;
    }
    const std::uint32_t i = findIn(dir, name);
    if (i == kNone) {
        noteAdded(relPath, s);
        return;
    }
    Entry& e = dirs_[dir].entries[i];
    if (((e.flags & kIsDir) != 0) != s.isDir) {
        noteAdded(relPath, s);
        return;
    }
    e.size = s.isDir ? 0 : s.size;
    e.mtimeNs = s.mtimeNs;
}

void TreeSnapshot::noteRenamed(const std::string& oldRel, const std::string& newRel) {
    compactNames();
    std::uint32_t oldDir;
    std::string_view oldName;
    if (!locateParent(oldRel, oldDir, oldName)) {
        return;
    }
    const std::uint32_t i = findIn(oldDir, oldName);
    if (i == kNone) {
        return;
    }
    // Copied first, because eraseAt may move another entry into slot i.
    Entry moved = dirs_[oldDir].entries[i];
    dirs_[oldDir].settled = false;
    // Detach: the subtree goes with the entry, only the name is dropped here.
    dirs_[oldDir].entries[i].child = kNone;
    eraseAt(oldDir, i);

    std::uint32_t newDir;
    std::string_view newName;
    if (!locateParent(newRel, newDir, newName)) {
        // The destination's parent is not held: the carried subtree is freed, so the rename acts
        // as a removal.
        if (moved.child != kNone) {
            dropDir(moved.child, std::string(), nullptr);
        }
        return;
    }
    dirs_[newDir].settled = false;
    const std::uint32_t target = findIn(newDir, newName);
    if (target != kNone) {
        removeEntry(newDir, target, newRel, nullptr);
    }
    const EntryState s{(moved.flags & kIsDir) != 0, moved.size, moved.mtimeNs};
    // Only the link and loop flags travel with the entry; the kind comes from s and kFresh is
    // dropped.
    insert(newDir, newName, s, static_cast<std::uint8_t>(moved.flags & (kLink | kLoop)), moved.child);
}

}  // namespace tarvex::watch
