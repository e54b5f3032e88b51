#include "watch/snapshot/tree_snapshot.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <unordered_set>

#include "watch/fs/dir_scan.h"
#include "watch/snapshot/tree_snapshot_impl.h"

namespace tarvex::watch {

using snapshot_detail::joinPath;
using snapshot_detail::kFresh;
using snapshot_detail::kIsDir;
using snapshot_detail::kLink;
using snapshot_detail::kLoop;
using snapshot_detail::splitPath;

namespace {

struct IdentityHash {
    std::size_t operator()(const DirIdentity& id) const {
        return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

}  // namespace

// ---- the walk over the disk ----

// Lists directories depth first with an explicit stack (deep trees need no deep call stack), compares each
// listing with the snapshot's directory and updates it. A directory is open only while it or something
// below it is being walked, so the walk holds as many descriptors as the tree is deep.
struct TreeSnapshot::Walk {
    struct Frame {
        DirLister lister;
        std::uint32_t dir;
        std::size_t next = 0;
        std::size_t pathLen = 0;
        bool report = false;
    };
    struct Listed {
        std::uint32_t nameOff;
        std::uint32_t nameLen;
        EntryState state;
        bool descend;
    };

    Walk(TreeSnapshot& snapshot, const ScanControl& c, ScanStats& s, bool intoSubdirs, bool scan)
        : self(snapshot), control(c), stats(s), descend(intoSubdirs), wholeScan(scan) {}

    TreeSnapshot& self;
    const ScanControl& control;
    ScanStats& stats;
    bool descend;    // walk into sub-directories
    bool wholeScan;  // a scan: directories reached twice anywhere are not descended
    std::unordered_set<DirIdentity, IdentityHash> seen;  // scan: every directory walked
    std::vector<DirIdentity> ancestors;                  // rescan: the directories above the one walked
    std::vector<Frame> stack;
    std::string path;
    std::vector<Difference> removed, added, modified;
    std::size_t dirsKnown = 1;
    std::string listNames;
    std::vector<Listed> listing;
    std::vector<EntryState> states;  // of a directory's known entries, when its listing is spared

    bool reachedBefore(const DirIdentity& id) {
        if (!id.known()) {
            return false;
        }
        if (wholeScan) {
            return !seen.insert(id).second;
        }
        return std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end();
    }

    void noteUnreadable(const std::string& p, int error = 0) {
        if (stats.firstError == 0) {
            stats.firstError = error;
        }
        ++stats.unreadable;
        stats.unreadableDirs.push_back(p);
    }

    std::string_view listedName(const Listed& l) const {
        return std::string_view(listNames).substr(l.nameOff, l.nameLen);
    }

    // Walks the directory `dir`, open as `lister`, at relative path `path`.
    void run(DirLister lister, std::uint32_t dir, bool report) {
        ancestors.push_back(lister.identity());
        if (wholeScan) {
            seen.insert(lister.identity());
        }
        stack.push_back(Frame{std::move(lister), dir, 0, path.size(), report});
        compare(stack.back());
        while (!stack.empty()) {
            if (control.cancel && control.cancel->load(std::memory_order_relaxed)) {
                stats.cancelled = true;
                break;
            }
            Frame& f = stack.back();
            path.resize(f.pathLen);
            if (!descend || !enterNextChild(f)) {
                stack.pop_back();
                ancestors.pop_back();
            }
        }
        stack.clear();
    }

    // Opens the next sub-directory of the frame and pushes it (compared at once); false when none is left.
    bool enterNextChild(Frame& f) {
        const std::uint32_t dir = f.dir;
        while (f.next < self.dirs_[dir].entries.size()) {
            const std::uint32_t index = static_cast<std::uint32_t>(f.next++);
            Entry& e = self.dirs_[dir].entries[index];
            if ((e.flags & kIsDir) == 0 || (e.flags & (kLink | kLoop)) != 0) {
                continue;
            }
            const bool fresh = (e.flags & kFresh) != 0;
            e.flags = static_cast<std::uint8_t>(e.flags & ~kFresh);
            const std::string_view name = self.nameOf(e);
            path.resize(f.pathLen);
            const std::string childPath = joinPath(path, name);
            DirLister child;
            if (const Status opened = child.openChild(f.lister, name); !opened) {
                if (fresh && DirLister::isGone(opened.error())) {
                    // Found by this walk and gone (moved away or deleted) before it could be entered: its
                    // content was never seen, so the snapshot does not hold it at all. Its move or removal,
                    // still to come, then finds no folder of unknown content to carry along.
                    forgetFresh(f, index, childPath);
                    continue;
                }
                if (!DirLister::isGone(opened.error())) {
                    noteUnreadable(childPath, opened.error().code);
                    if (self.dirs_[dir].entries[index].child == kNone) {
                        const std::uint32_t c = self.newDir();  // known as a directory, content unknown
                        self.dirs_[dir].entries[index].child = c;
                    }
                }
                continue;  // gone since the listing: its removal event follows
            }
            if (reachedBefore(child.identity())) {
                ++stats.loops;
                Entry& again = self.dirs_[dir].entries[index];
                again.flags = static_cast<std::uint8_t>(again.flags | kLoop);
                if (again.child != kNone) {
                    const std::uint32_t c = again.child;
                    again.child = kNone;
                    self.dropDir(c, std::string(), nullptr);
                }
                continue;
            }
            std::uint32_t c = self.dirs_[dir].entries[index].child;
            if (c == kNone) {
                c = self.newDir();
                self.dirs_[dir].entries[index].child = c;
            }
            self.dirs_[c].identity = child.identity();
            const bool report = f.report && (fresh || self.dirs_[c].listed);
            ancestors.push_back(child.identity());
            path = childPath;
            stack.push_back(Frame{std::move(child), c, 0, path.size(), report});
            compare(stack.back());  // `f` may dangle from here on
            return true;
        }
        return false;
    }

    // Takes out the entry `index` of the frame's directory, a folder this walk added, with the row that said
    // so if there was one. The last entry takes its place and is looked at next.
    void forgetFresh(Frame& f, std::uint32_t index, const std::string& relPath) {
        const auto row = std::find_if(added.rbegin(), added.rend(),
                                      [&](const Difference& d) { return d.relPath == relPath; });
        if (row != added.rend()) {
            added.erase(std::next(row).base());
        }
        self.removeEntry(f.dir, index, relPath, nullptr);
        self.dirs_[f.dir].settled = false;
        f.next = index;
        --dirsKnown;
    }

    // Reads the frame's directory from the disk and brings the snapshot's entries in line with it.
    void compare(Frame& f) {
        ++stats.dirs;
        if (compareKnownEntries(f)) {
            ++stats.dirsTrusted;
            progress();
            return;
        }
        const std::int64_t listedAt = steadyNow();
        listNames.clear();
        listing.clear();
        const Result<DirLister::Listing> listed = f.lister.list(
            [&](const ListedEntry& le) {
                if (control.exclude && !control.exclude->empty() &&
                    control.exclude->excludesEntry(joinPath(path, le.name))) {
                    return;
                }
                listing.push_back(Listed{static_cast<std::uint32_t>(listNames.size()),
                                         static_cast<std::uint32_t>(le.name.size()), le.state, le.descend});
                listNames.append(le.name);
            },
            control.cancel);
        if (!listed && DirLister::isCancelled(listed.error())) {
            // Part of a listing is not the directory: the snapshot keeps what it had, and the walk ends.
            stats.cancelled = true;
            f.next = SIZE_MAX;
            return;
        }
        if (!listed) {
            noteUnreadable(path, listed.error().code);
            f.next = SIZE_MAX;  // nothing below it is walked: its content stays as the snapshot has it
            progress();
            return;
        }
        const bool partial = listed.value().partial;
        if (partial) {
            noteUnreadable(path);
        }
        stats.entries += listing.size();
        const std::uint32_t dir = f.dir;
        self.dirs_[dir].listed = true;
        noteListedTime(self.dirs_[dir], f.lister.mtimeNs(), partial ? 0 : listedAt);
        if (f.report || !self.dirs_[dir].entries.empty()) {
            // Rows come out in name order, whatever order the file system lists in.
            std::sort(listing.begin(), listing.end(),
                      [&](const Listed& a, const Listed& b) { return listedName(a) < listedName(b); });
        }
        if (self.dirs_[dir].entries.empty()) {
            self.dirs_[dir].entries.reserve(listing.size());
            for (const Listed& l : listing) {
                add(f, l);
            }
        } else {
            merge(f);
        }
        progress();
    }

    static std::int64_t steadyNow() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // After a whole listing at `listedAt` (0: not whole) that found the directory's time `mtime`.
    void noteListedTime(Dir& d, std::int64_t mtime, std::int64_t listedAt) {
        if (mtime == 0 || listedAt == 0) {
            d.listedMtimeNs = 0;
            d.settled = false;
            return;
        }
        if (mtime != d.listedMtimeNs || d.mtimeSeenAt == 0) {
            d.listedMtimeNs = mtime;
            d.mtimeSeenAt = listedAt;
        }
        d.settled = listedAt - d.mtimeSeenAt >= control.mtimeSettle.count();
    }

    // A settled directory whose last write time is unchanged gained and lost no entry: only the entries'
    // own states are read. False, with nothing changed, when the directory must be listed after all (not
    // settled, its time changed, an entry gone or of another kind, an entry unreadable).
    bool compareKnownEntries(Frame& f) {
        Dir& d = self.dirs_[f.dir];
        const std::int64_t mtime = f.lister.mtimeNs();
        if (!d.listed || !d.settled || mtime == 0 || mtime != d.listedMtimeNs) {
            return false;
        }
        states.clear();
        states.reserve(d.entries.size());
        for (const Entry& e : d.entries) {
            const Result<ListedEntry> found = f.lister.lookup(self.nameOf(e));
            if (!found) {
                return false;
            }
            const EntryState& state = found.value().state;
            const bool isLink = state.isDir && !found.value().descend;
            if (((e.flags & kIsDir) != 0) != state.isDir || ((e.flags & kLink) != 0) != isLink) {
                return false;
            }
            states.push_back(state);
        }
        stats.entries += states.size();
        const std::size_t firstModified = modified.size();
        for (std::size_t i = 0; i < states.size(); ++i) {
            Entry& e = d.entries[i];
            if ((e.flags & kIsDir) == 0 && (e.size != states[i].size || e.mtimeNs != states[i].mtimeNs)) {
                if (f.report) {
                    modified.push_back(Difference{DiffKind::Modified, joinPath(path, self.nameOf(e)), false});
                }
                e.size = states[i].size;
            }
            e.mtimeNs = states[i].mtimeNs;
            if ((e.flags & kIsDir) != 0 && e.child != kNone) {
                ++dirsKnown;
            }
        }
        // In name order, as a listing gives them.
        std::sort(modified.begin() + static_cast<std::ptrdiff_t>(firstModified), modified.end(),
                  [](const Difference& a, const Difference& b) { return a.relPath < b.relPath; });
        return true;
    }

    void add(Frame& f, const Listed& l) {
        const std::string_view name = listedName(l);
        std::uint8_t flags = l.state.isDir && !l.descend ? kLink : 0;
        std::uint32_t child = kNone;
        if (l.descend && self.subtree_) {
            child = self.newDir();  // content unknown until it is walked
            if (descend) {
                flags |= kFresh;
                ++dirsKnown;
            }
        }
        self.insert(f.dir, name, l.state, flags, child);
        if (f.report) {
            added.push_back(Difference{DiffKind::Added, joinPath(path, name), l.state.isDir});
        }
    }

    void merge(Frame& f) {
        const std::uint32_t dir = f.dir;
        std::vector<bool> present(self.dirs_[dir].entries.size(), false);
        std::vector<std::uint32_t> gone;
        std::vector<const Listed*> fresh;
        for (const Listed& l : listing) {
            const std::uint32_t i = self.findIn(dir, listedName(l));
            if (i == kNone) {
                fresh.push_back(&l);
                continue;
            }
            present[i] = true;
            Entry& e = self.dirs_[dir].entries[i];
            const bool wasDir = (e.flags & kIsDir) != 0;
            const bool wasLink = (e.flags & kLink) != 0;
            const bool isLink = l.state.isDir && !l.descend;
            if (wasDir != l.state.isDir || wasLink != isLink) {
                gone.push_back(i);  // another kind of entry under the same name: removed, then added
                fresh.push_back(&l);
                continue;
            }
            if (!wasDir && (e.size != l.state.size || e.mtimeNs != l.state.mtimeNs)) {
                if (f.report) {
                    modified.push_back(Difference{DiffKind::Modified, joinPath(path, listedName(l)), false});
                }
                e.size = l.state.size;
            }
            e.mtimeNs = l.state.mtimeNs;
            if (wasDir && e.child != kNone) {
                ++dirsKnown;
            }
        }
        for (std::size_t i = 0; i < present.size(); ++i) {
            if (!present[i]) {
                gone.push_back(static_cast<std::uint32_t>(i));
            }
        }
        // Highest index first: erasing moves the last entry down, never one still to be erased. The rows come
        // out in name order all the same.
        std::sort(gone.begin(), gone.end(), std::greater<>());
        std::vector<std::pair<std::string, std::vector<Difference>>> out;
        for (const std::uint32_t i : gone) {
            std::string name(self.nameOf(self.dirs_[dir].entries[i]));
            std::vector<Difference> rows;
            self.removeEntry(dir, i, joinPath(path, name), f.report ? &rows : nullptr);
            out.emplace_back(std::move(name), std::move(rows));
        }
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [name, rows] : out) {
            removed.insert(removed.end(), std::make_move_iterator(rows.begin()),
                           std::make_move_iterator(rows.end()));
        }
        std::sort(fresh.begin(), fresh.end(),
                  [&](const Listed* a, const Listed* b) { return listedName(*a) < listedName(*b); });
        for (const Listed* l : fresh) {
            add(f, *l);
        }
    }

    void progress() {
        if (control.progress) {
            control.progress(stats.dirs, std::max(dirsKnown, stats.dirs));
        }
    }

    std::vector<Difference> result() {
        std::vector<Difference> all = std::move(removed);
        all.insert(all.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        all.insert(all.end(), std::make_move_iterator(modified.begin()),
                   std::make_move_iterator(modified.end()));
        return all;
    }
};

ScanStats TreeSnapshot::scan(const std::string& rootPath, bool subtree, const ScanControl& control) {
    clear();
    subtree_ = subtree;
    last_ = ScanStats{};
    const std::uint32_t root = newDir();
    DirLister lister;
    if (const Status opened = lister.openRoot(rootPath); !opened) {
        last_.rootError = opened.error().code;
        return last_;
    }
    dirs_[root].identity = lister.identity();
    Walk walk{*this, control, last_, subtree, true};
    walk.run(std::move(lister), root, false);
    return last_;
}

std::vector<Difference> TreeSnapshot::followSubtree(bool subtree, const std::string& rootPath,
                                                    const ScanControl& control) {
    std::vector<Difference> found;
    if (subtree == subtree_ || dirs_.empty()) {
        subtree_ = subtree;
        return found;
    }
    subtree_ = subtree;
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < dirs_[0].entries.size(); ++i) {
        const Entry& e = dirs_[0].entries[i];
        if (!subtree) {
            if (e.child != kNone) {
                const std::uint32_t c = e.child;
                dirs_[0].entries[i].child = kNone;
                dropDir(c, std::string(), nullptr);
            }
        } else if ((e.flags & kIsDir) != 0 && (e.flags & (kLink | kLoop)) == 0 && e.child == kNone) {
            names.emplace_back(nameOf(e));
            const std::uint32_t c = newDir();  // content unknown: the rescan takes it in without differences
            dirs_[0].entries[i].child = c;
        }
    }
    for (const std::string& name : names) {
        std::vector<Difference> d = rescan(rootPath, name, true, control);
        found.insert(found.end(), std::make_move_iterator(d.begin()), std::make_move_iterator(d.end()));
    }
    return found;
}

std::vector<Difference> TreeSnapshot::rescan(const std::string& rootPath, const std::string& relDir,
                                             bool subtree, const ScanControl& control) {
    compactNames();
    last_ = ScanStats{};
    if (dirs_.empty()) {
        // Nothing known: everything found is new.
        dirs_[newDir()].listed = true;
    }
    if (subtree) {
        subtree_ = true;
    }
    DirLister lister;
    if (const Status opened = lister.openRoot(rootPath); !opened) {
        last_.rootError = opened.error().code;
        return {};
    }
    Walk walk{*this, control, last_, subtree, false};
    walk.ancestors.push_back(lister.identity());
    dirs_[0].identity = lister.identity();
    std::uint32_t dir = 0;
    const std::vector<std::string_view> parts = splitPath(relDir);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::string_view part = parts[k];
        const std::uint32_t i = findIn(dir, part);
        DirLister child;
        const bool known = i != kNone && dirs_[dir].entries[i].child != kNone;
        const Status opened = known ? child.openChild(lister, part) : Status();
        if (known && opened && !walk.reachedBefore(child.identity())) {
            walk.ancestors.push_back(child.identity());
            dir = dirs_[dir].entries[i].child;
            walk.path = joinPath(walk.path, part);
            lister = std::move(child);
            continue;
        }
        if (!opened && !DirLister::isGone(opened.error())) {
            walk.noteUnreadable(joinPath(walk.path, part), opened.error().code);
            return {};
        }
        // Not known as a directory, or not one any more: compare this one name in its parent.
        const Result<ListedEntry> looked = lister.lookup(part);
        if (!looked && !DirLister::isGone(looked.error())) {
            walk.noteUnreadable(walk.path, looked.error().code);
            return {};
        }
        const bool exists = looked.ok();
        const ListedEntry found = exists ? looked.value() : ListedEntry{};
        const std::string p = joinPath(walk.path, part);
        if (i != kNone) {
            const Entry& e = dirs_[dir].entries[i];
            const bool sameKind = exists && ((e.flags & kIsDir) != 0) == found.state.isDir &&
                                  ((e.flags & kLink) != 0) == (found.state.isDir && !found.descend);
            if (sameKind && !found.state.isDir) {
                if (e.size != found.state.size || e.mtimeNs != found.state.mtimeNs) {
                    walk.modified.push_back(Difference{DiffKind::Modified, p, false});
                    dirs_[dir].entries[i].size = found.state.size;
                    dirs_[dir].entries[i].mtimeNs = found.state.mtimeNs;
                }
                return walk.result();
            }
            if (sameKind) {
                return walk.result();  // a directory reached twice, or not descended
            }
            dirs_[dir].settled = false;
            removeEntry(dir, i, p, &walk.removed);
        }
        if (!exists) {
            return walk.result();
        }
        const std::string parentPath = walk.path;
        Walk::Frame frame{std::move(lister), dir, 0, parentPath.size(), true};
        Walk::Listed l{0, static_cast<std::uint32_t>(part.size()), found.state, found.descend};
        walk.listNames.assign(part);
        dirs_[dir].settled = false;
        walk.add(frame, l);
        if (subtree && found.descend && subtree_) {
            // Walk the new directory's content as new; the frame stands for its parent.
            frame.next = dirs_[dir].entries.size() - 1;
            walk.stack.push_back(std::move(frame));
            while (!walk.stack.empty()) {
                Walk::Frame& f = walk.stack.back();
                walk.path.resize(f.pathLen);
                if (!walk.enterNextChild(f)) {
                    walk.stack.pop_back();
                    walk.ancestors.pop_back();
                }
            }
        }
        return walk.result();
    }
    walk.run(std::move(lister), dir, dirs_[dir].listed);
    walk.ancestors.clear();
    return walk.result();
}

}  // namespace tarvex::watch
