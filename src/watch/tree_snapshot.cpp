/*
 * Keeps an in-memory mirror of a directory tree and reports how the disk differs from it. Each
 * directory is a Dir in dirs_, addressed by index, with index 0 as the root. Its entries are
 * 32-byte records whose child field links to the Dir of a descended sub-directory, and whose names
 * sit in an append-only arena of chunks. scan rebuilds the whole mirror silently through Walk;
 * rescan walks one sub-directory and returns Removed, Added and Modified rows; the note methods
 * apply single events without reading the disk. Freed Dir indexes are reused, and dirs_ may grow
 * during any change, so references into it are taken again after calls that add directories.
 */
#include "watch/tree_snapshot.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include "watch/dir_scan.h"

namespace tarvex::watch {

namespace {

// Names live in chunks that never move, so a view of a name stays valid while others are added.
constexpr std::size_t kChunkBytes = std::size_t{1} << 18;
// Directories with at most this many entries are searched linearly, without a hash index.
constexpr std::size_t kLinearMax = 8;

// These are bits of Entry::flags. kIsDir comes from EntryState::isDir in insert; kLink and kLoop
// are set by the walk and carried along by noteRenamed.
constexpr std::uint8_t kIsDir = 1;
constexpr std::uint8_t kLink = 2;   // a link or reparse point: never descended
constexpr std::uint8_t kLoop = 4;   // a directory reached a second time: not descended
// enterNextChild clears kFresh the first time it considers the entry, and while the bit is set the
// directory's content is reported when its parent's is.
constexpr std::uint8_t kFresh = 8;  // added by the walk under way; its content is new as well

// This is 32-bit FNV-1a over the bytes. The result is kept in Entry::hash so lookups compare names
// only on equal hashes, and its low bits pick the home slot in a directory's index.
std::uint32_t hashName(std::string_view name) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (const char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return h;
}

struct IdentityHash {
    std::size_t operator()(const DirIdentity& id) const {
        // The inode is multiplied by a fixed 64-bit constant, XORed with the device number, then
        // passed through std::hash.
        return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

std::string joinPath(std::string_view parent, std::string_view name) {
    // An empty parent stands for the root, so root entries get no leading separator: joinPath("",
    // "a") is "a", and joinPath("a", "b") is "a", the separator, then "b".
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
std::vector<std::string_view> splitPath(std::string_view path) {
    // The parts are views into `path`, which must outlive them. The loop runs while start <= size
    // so that the text after the last separator is taken too: a, sep, sep, b, sep gives {a, b}. An
    // empty path gives no parts, meaning the root.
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

}  // namespace

struct TreeSnapshot::Entry {
    // nameOff is an offset over all chunks together: the chunk is nameOff / kChunkBytes and the
    // byte within it is nameOff % kChunkBytes. hash caches hashName of the stored name.
    std::uint32_t nameOff = 0;
    std::uint32_t hash = 0;
    std::uint32_t child = kNone;  // the directory's own entries, when it is descended
    std::uint16_t nameLen = 0;
    std::uint8_t flags = 0;
    std::uint8_t spare = 0;
    // insert always stores size 0 for a directory; mtimeNs is kept for every kind.
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
};

struct TreeSnapshot::Dir {
    // Entries are unordered. Removal moves the last entry into the hole, so an entry's index
    // changes when another entry is erased.
    std::vector<Entry> entries;
    std::vector<std::uint32_t> slots;  // open addressing, entry index + 1, 0 = free; empty for small dirs
    // A walk sets this when it opens the directory, and reachedBefore compares it to detect loops.
    DirIdentity identity;
    std::int64_t listedMtimeNs = 0;  // the directory's last write time at its latest listing
    std::int64_t mtimeSeenAt = 0;    // when a listing first saw that time (steady clock, ns)
    // This is false for a Dir whose index sits on freeDirs_ waiting for reuse.
    bool live = false;
    bool listed = false;   // its entries were read from the disk (or it was made empty under our eyes)
    bool settled = false;  // listedMtimeNs alone says whether entries came or went (see ScanControl)
};

TreeSnapshot::TreeSnapshot() = default;
TreeSnapshot::~TreeSnapshot() = default;
TreeSnapshot::TreeSnapshot(TreeSnapshot&&) noexcept = default;
TreeSnapshot& TreeSnapshot::operator=(TreeSnapshot&&) noexcept = default;

// ---- names ----

std::string_view TreeSnapshot::nameOf(const Entry& e) const {
    // Splits the global offset back into a chunk and a position. The view stays valid until
    // compactNames replaces the chunks.
    return std::string_view(chunks_[e.nameOff / kChunkBytes].get() + e.nameOff % kChunkBytes, e.nameLen);
}

std::uint32_t TreeSnapshot::storeName(std::string_view name) {
    // A name never straddles two chunks: if the rest of the current chunk is too short, a new
    // chunk is started and the old tail stays unused. For example, with 262140 bytes used, a
    // 10-byte name goes to offset 262144, the start of the next chunk.
    if (chunks_.empty() || chunkUsed_ + name.size() > kChunkBytes) {
        chunks_.push_back(std::make_unique<char[]>(kChunkBytes));
        chunkUsed_ = 0;
    }
    const std::size_t off = (chunks_.size() - 1) * kChunkBytes + chunkUsed_;
    std::memcpy(chunks_.back().get() + chunkUsed_, name.data(), name.size());
    chunkUsed_ += name.size();
    liveNameBytes_ += name.size();
    return static_cast<std::uint32_t>(off);
}

// Nothing is freed. The bytes stay in their chunk and only move from the live count to the dead
// count, which compactNames weighs.
void TreeSnapshot::releaseName(const Entry& e) {
    liveNameBytes_ -= e.nameLen;
    deadNameBytes_ += e.nameLen;
}

// Names of removed entries stay in the arena until they outweigh the live ones; then the arena is written
// anew. Runs only at the start of a public change, when no view of a name is held.
void TreeSnapshot::compactNames() {
    // Compaction runs only when at least four chunks' worth (1 MiB) is dead and the dead bytes are
    // at least the live ones. For example, 1.2 MiB dead against 0.8 MiB live is rewritten; 1.2 MiB
    // against 1.5 MiB is not.
    if (deadNameBytes_ < 4 * kChunkBytes || deadNameBytes_ < liveNameBytes_) {
        return;
    }
    // The old chunks are kept until every name has been copied out of them, then freed when `old`
    // goes out of scope.
    std::vector<std::unique_ptr<char[]>> old = std::move(chunks_);
    chunks_.clear();
    chunkUsed_ = 0;
    liveNameBytes_ = 0;
    deadNameBytes_ = 0;
    // Freed Dirs have empty entry vectors, so only live names are copied, and every entry gets a
    // new offset.
    for (Dir& d : dirs_) {
        for (Entry& e : d.entries) {
            const std::string_view name(old[e.nameOff / kChunkBytes].get() + e.nameOff % kChunkBytes,
                                        e.nameLen);
            e.nameOff = storeName(name);
        }
    }
}

// ---- directories and their index ----

std::uint32_t TreeSnapshot::newDir() {
    // A freed index is reused before dirs_ grows. freeDir already emptied the entries and slots;
    // the remaining fields are reset here.
    std::uint32_t index;
    if (!freeDirs_.empty()) {
        index = freeDirs_.back();
        freeDirs_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(dirs_.size());
        // Growing dirs_ may move every Dir, so any Dir or Entry reference a caller holds is
        // invalid after newDir, and callers index dirs_ again.
        dirs_.emplace_back();
    }
    Dir& d = dirs_[index];
    d.live = true;
    d.listed = false;
    d.identity = {};
    d.listedMtimeNs = 0;
    d.mtimeSeenAt = 0;
    d.settled = false;
    return index;
}

void TreeSnapshot::freeDir(std::uint32_t dir) {
    // Swapping with empty vectors releases their memory, not only their contents. The Dirs of this
    // directory's entries are not freed here; dropDir frees them first.
    Dir& d = dirs_[dir];
    std::vector<Entry>().swap(d.entries);
    std::vector<std::uint32_t>().swap(d.slots);
    d.live = false;
    d.listed = false;
    freeDirs_.push_back(dir);
}

std::uint32_t TreeSnapshot::findIn(std::uint32_t dir, std::string_view name) const {
    // Without an index, the entries are scanned in order. With one, probing starts at the hash's
    // home slot and stops at the first free slot; insert keeps the table at most three quarters
    // full, so a free slot always ends the probe.
    const Dir& d = dirs_[dir];
    const std::uint32_t h = hashName(name);
    if (d.slots.empty()) {
        for (std::size_t i = 0; i < d.entries.size(); ++i) {
            const Entry& e = d.entries[i];
            if (e.hash == h && nameOf(e) == name) {
                return static_cast<std::uint32_t>(i);
            }
        }
        return kNone;
    }
    const std::size_t mask = d.slots.size() - 1;
    for (std::size_t s = h & mask;; s = (s + 1) & mask) {
        const std::uint32_t v = d.slots[s];
        if (v == 0) {
            return kNone;
        }
        const Entry& e = d.entries[v - 1];
        if (e.hash == h && nameOf(e) == name) {
            return v - 1;
        }
    }
}

void TreeSnapshot::rebuildIndex(std::uint32_t dir) {
    // At 8 entries or fewer the index is dropped and lookups go linear. Otherwise the table size
    // is a power of two, at least 16 and at least twice the entry count, and slot values are the
    // entry index + 1 so that 0 can mark a free slot. For example, 9 entries need 18 slots, so the
    // size becomes 32.
    Dir& d = dirs_[dir];
    if (d.entries.size() <= kLinearMax) {
        std::vector<std::uint32_t>().swap(d.slots);
        return;
    }
    std::size_t cap = 16;
    while (cap < d.entries.size() * 2) {
        cap *= 2;
    }
    d.slots.assign(cap, 0);
    const std::size_t mask = cap - 1;
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
        std::size_t s = d.entries[i].hash & mask;
        while (d.slots[s] != 0) {
            s = (s + 1) & mask;
        }
        d.slots[s] = static_cast<std::uint32_t>(i + 1);
    }
}

std::uint32_t TreeSnapshot::insert(std::uint32_t dir, std::string_view name, const EntryState& s,
                                   std::uint8_t flags, std::uint32_t child) {
    // insert does no duplicate check; the callers in this file remove or look up the name first.
    // The new entry always goes last, and its index is returned.
    Entry e;
    // A name longer than 0xFFFF bytes is cut to fit the 16-bit length, and the cut name is what
    // gets hashed and stored.
    e.nameLen = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
    name = name.substr(0, e.nameLen);
    e.hash = hashName(name);
    e.nameOff = storeName(name);
    e.child = child;
    e.flags = static_cast<std::uint8_t>(flags | (s.isDir ? kIsDir : 0));
    e.size = s.isDir ? 0 : s.size;
    e.mtimeNs = s.mtimeNs;
    Dir& d = dirs_[dir];
    d.entries.push_back(e);
    ++entryCount_;
    const std::size_t n = d.entries.size();
    // The index is rebuilt when a small directory passes 8 entries or an indexed one goes over
    // three quarters full; otherwise the new entry is probed straight into its slot. For example,
    // with 32 slots the 25th entry gives 100 > 96, so the table is rebuilt with 64 slots.
    if (d.slots.empty() ? n > kLinearMax : n * 4 > d.slots.size() * 3) {
        rebuildIndex(dir);
    } else if (!d.slots.empty()) {
        const std::size_t mask = d.slots.size() - 1;
        std::size_t slot = e.hash & mask;
        while (d.slots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        d.slots[slot] = static_cast<std::uint32_t>(n);
    }
    return static_cast<std::uint32_t>(n - 1);
}

void TreeSnapshot::eraseAt(std::uint32_t dir, std::uint32_t index) {
    // Removes one entry by moving the last entry into its place. The entry's child Dir is left
    // alone: removeEntry drops it first, and noteRenamed detaches it to keep it.
    Dir& d = dirs_[dir];
    releaseName(d.entries[index]);
    const std::uint32_t last = static_cast<std::uint32_t>(d.entries.size() - 1);
    if (!d.slots.empty()) {
        const std::size_t mask = d.slots.size() - 1;
        // Finds the slot that holds entry i + 1; entry i must be in the index.
        auto slotOf = [&](std::uint32_t i) {
            std::size_t s = d.entries[i].hash & mask;
            while (d.slots[s] != i + 1) {
                s = (s + 1) & mask;
            }
            return s;
        };
        // Linear probing: shift the following run back over the hole, so lookups never meet a gap.
        std::size_t hole = slotOf(index);
        // The entry at j may stay only if its home slot lies cyclically in (hole, j]; otherwise it
        // moves into the hole. For example, with 16 slots, hole 14 and j 1 after wrapping: home 15
        // lies between, so that entry stays; home 13 does not, so that entry moves to 14 and the
        // hole becomes 1.
        for (std::size_t j = (hole + 1) & mask; d.slots[j] != 0; j = (j + 1) & mask) {
            const std::size_t home = d.entries[d.slots[j] - 1].hash & mask;
            const bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (!between) {
                d.slots[hole] = d.slots[j];
                hole = j;
            }
        }
        d.slots[hole] = 0;
        // The last entry's slot is found while entries[last] still holds it, before the copy
        // below, and is repointed to its new index.
        if (index != last) {
            d.slots[slotOf(last)] = index + 1;
        }
    }
    if (index != last) {
        d.entries[index] = d.entries[last];
    }
    d.entries.pop_back();
    --entryCount_;
    // A vector that has fallen below a quarter of a capacity above 32 is shrunk and its index
    // rebuilt to match. An indexed directory down to 4 entries goes back to linear search.
    if (d.entries.capacity() > 32 && d.entries.size() < d.entries.capacity() / 4) {
        d.entries.shrink_to_fit();
        rebuildIndex(dir);
    } else if (!d.slots.empty() && d.entries.size() <= kLinearMax / 2) {
        rebuildIndex(dir);
    }
}

// Post-order: what a directory holds goes before the directory; reported entries in name order.
void TreeSnapshot::dropDir(std::uint32_t dir, const std::string& relPath, std::vector<Difference>* out) {
    // Frees this Dir and every Dir below it, adding one Removed row per entry when `out` is given;
    // without `out`, nothing is sorted and no path strings are built. The directory's own row is
    // left to the caller. For example, `a` holding x and y/z gives a/x, a/y/z, a/y. The recursion
    // is as deep as the subtree.
    std::vector<std::uint32_t> order(dirs_[dir].entries.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    if (out) {
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return nameOf(dirs_[dir].entries[a]) < nameOf(dirs_[dir].entries[b]);
        });
    }
    for (const std::uint32_t i : order) {
        const Entry e = dirs_[dir].entries[i];
        const std::string p = out ? joinPath(relPath, nameOf(e)) : std::string();
        if (e.child != kNone) {
            dropDir(e.child, p, out);
        }
        if (out) {
            out->push_back(Difference{DiffKind::Removed, p, (e.flags & kIsDir) != 0});
        }
        releaseName(e);
        // The entries are not erased one by one; freeDir below drops the whole vector, so only the
        // counts are kept right here.
        --entryCount_;
    }
    freeDir(dir);
}

void TreeSnapshot::removeEntry(std::uint32_t dir, std::uint32_t index, const std::string& relPath,
                               std::vector<Difference>* out) {
    // relPath is the entry's own path, and the rows below it are built from it. The subtree's rows
    // come before the entry's own, as in dropDir.
    const Entry e = dirs_[dir].entries[index];
    if (e.child != kNone) {
        dropDir(e.child, relPath, out);
    }
    if (out) {
        out->push_back(Difference{DiffKind::Removed, relPath, (e.flags & kIsDir) != 0});
    }
    eraseAt(dir, index);
}

std::uint32_t TreeSnapshot::resolveDir(std::string_view relDir) const {
    // Follows child links from the root at index 0. A missing part, or a part whose entry has no
    // Dir (a file or a directory not descended), gives kNone. An empty path gives the root.
    if (dirs_.empty()) {
        return kNone;
    }
    std::uint32_t d = 0;
    for (const std::string_view part : splitPath(relDir)) {
        const std::uint32_t i = findIn(d, part);
        if (i == kNone || dirs_[d].entries[i].child == kNone) {
            return kNone;
        }
        d = dirs_[d].entries[i].child;
    }
    return d;
}

bool TreeSnapshot::locateParent(std::string_view relPath, std::uint32_t& dir, std::string_view& name) const {
    // Trailing separators are stripped; the last part is the name and the rest is resolved as the
    // parent, so "a/b/c" gives the Dir of a/b and the name c. The result is false for an empty
    // name, which is the root itself, or for an unknown parent. `name` views into relPath.
    while (!relPath.empty() && relPath.back() == kSeparator) {
        relPath.remove_suffix(1);
    }
    const std::size_t cut = relPath.rfind(kSeparator);
    name = cut == std::string_view::npos ? relPath : relPath.substr(cut + 1);
    if (name.empty()) {
        return false;
    }
    dir = resolveDir(cut == std::string_view::npos ? std::string_view() : relPath.substr(0, cut));
    return dir != kNone;
}

// ---- the walk over the disk ----

// Lists directories depth first with an explicit stack (deep trees need no deep call stack), compares each
// listing with the snapshot's directory and updates it. A directory is open only while it or something
// below it is being walked, so the walk holds as many descriptors as the tree is deep.
struct TreeSnapshot::Walk {
    // A Frame is one open directory on the walk's stack. `next` is the index of the next entry to
    // consider for descent, and SIZE_MAX ends the frame. `pathLen` is the length of `path` for
    // this directory, restored before each child. `report` says whether changes here become rows.
    struct Frame {
        DirLister lister;
        std::uint32_t dir;
        std::size_t next = 0;
        std::size_t pathLen = 0;
        bool report = false;
    };
    // The name is kept as an offset and length into listNames rather than as a view, because
    // appending to listNames can move its buffer.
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
    // This counts the directories known to exist so far, starting with the walk's own, and is the
    // total handed to the progress callback.
    std::size_t dirsKnown = 1;
    // listNames and listing are shared by every directory and cleared at the start of each
    // listing.
    std::string listNames;
    std::vector<Listed> listing;
    std::vector<EntryState> states;  // of a directory's known entries, when its listing is spared

    bool reachedBefore(const DirIdentity& id) {
        // A directory of unknown identity is never taken as reached before. A scan checks every
        // directory walked anywhere, and the check records this one as a side effect; a rescan
        // checks only the directories above it.
        if (!id.known()) {
            return false;
        }
        if (wholeScan) {
            return !seen.insert(id).second;
        }
        return std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end();
    }

    void noteUnreadable(const std::string& p, int error = 0) {
        // Keeps the first nonzero error code. A call with error 0, as for a partial listing, still
        // counts the directory.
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
        // The start directory is pushed and compared first. Each turn of the loop either pushes
        // one child, compared at once, or pops the top frame, with ancestors kept in step;
        // cancellation is checked between turns.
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
            // Drops the child name that an earlier turn appended to the shared path.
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
        // Only directories that are neither links nor loops are entered. The directory is held by
        // index, not by reference, because newDir and the pushes below can move dirs_ and the
        // stack.
        while (f.next < self.dirs_[dir].entries.size()) {
            const std::uint32_t index = static_cast<std::uint32_t>(f.next++);
            Entry& e = self.dirs_[dir].entries[index];
            if ((e.flags & kIsDir) == 0 || (e.flags & (kLink | kLoop)) != 0) {
                continue;
            }
            const bool fresh = (e.flags & kFresh) != 0;
            // kFresh is cleared the first time the entry is considered, whether or not it is then
            // entered.
            e.flags = static_cast<std::uint8_t>(e.flags & ~kFresh);
            const std::string_view name = self.nameOf(e);
            path.resize(f.pathLen);
            const std::string childPath = joinPath(path, name);
            DirLister child;
            int error = 0;
            if (!child.openChild(f.lister, name, error)) {
                // An unreadable directory keeps whatever Dir it had. If it had none, it gets an
                // empty, unlisted one, so it stays known as a directory and its first later
                // listing is not reported.
                if (!DirLister::isGone(error)) {
                    noteUnreadable(childPath, error);
                    if (self.dirs_[dir].entries[index].child == kNone) {
                        const std::uint32_t c = self.newDir();  // known as a directory, content unknown
                        self.dirs_[dir].entries[index].child = c;
                    }
                }
                continue;  // gone since the listing: its removal event follows
            }
            // A directory reached again is flagged kLoop and not entered, and any subtree it held
            // is dropped without rows.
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
            // Changes inside a child are reported only when its parent's are and the child was
            // either added by this walk or listed before. A known directory listed for the first
            // time fills in silently.
            const bool report = f.report && (fresh || self.dirs_[c].listed);
            ancestors.push_back(child.identity());
            path = childPath;
            stack.push_back(Frame{std::move(child), c, 0, path.size(), report});
            compare(stack.back());  // `f` may dangle from here on
            return true;
        }
        return false;
    }

    // Reads the frame's directory from the disk and brings the snapshot's entries in line with it.
    void compare(Frame& f) {
        ++stats.dirs;
        // A settled, unchanged directory has its known entries checked one by one instead of being
        // listed.
        if (compareKnownEntries(f)) {
            ++stats.dirsTrusted;
            progress();
            return;
        }
        const std::int64_t listedAt = steadyNow();
        listNames.clear();
        listing.clear();
        int error = 0;
        bool partial = false;
        bool cancelled = false;
        const bool ok = f.lister.list(
            [&](const ListedEntry& le) {
                // Excluded names are left out of the listing, so a known entry matching an
                // exclusion is treated as gone and removed.
                if (control.exclude && !control.exclude->empty() &&
                    control.exclude->excludesEntry(joinPath(path, le.name))) {
                    return;
                }
                listing.push_back(Listed{static_cast<std::uint32_t>(listNames.size()),
                                         static_cast<std::uint32_t>(le.name.size()), le.state, le.descend});
                listNames.append(le.name);
            },
            error, partial, control.cancel, &cancelled);
        if (cancelled) {
            // Part of a listing is not the directory: the snapshot keeps what it had, and the walk ends.
            stats.cancelled = true;
            // SIZE_MAX leaves enterNextChild nothing to enter, so the frame is popped; run then
            // stops on stats.cancelled.
            f.next = SIZE_MAX;
            return;
        }
        if (!ok) {
            noteUnreadable(path, error);
            f.next = SIZE_MAX;  // nothing below it is walked: its content stays as the snapshot has it
            progress();
            return;
        }
        // A partial listing is still merged, but it counts as unreadable, and with listedAt passed
        // as 0 it leaves the directory unsettled.
        if (partial) {
            noteUnreadable(path);
        }
        stats.entries += listing.size();
        const std::uint32_t dir = f.dir;
        self.dirs_[dir].listed = true;
        noteListedTime(self.dirs_[dir], f.lister.mtimeNs(), partial ? 0 : listedAt);
        // The sort is skipped only for a silent first filling of an empty Dir.
        if (f.report || !self.dirs_[dir].entries.empty()) {
            // Rows come out in name order, whatever order the file system lists in.
            std::sort(listing.begin(), listing.end(),
                      [&](const Listed& a, const Listed& b) { return listedName(a) < listedName(b); });
        }
        // An empty Dir takes the listing whole, with no lookups; otherwise merge compares each
        // name.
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
        // A time of 0 or a partial listing unsettles the directory. mtimeSeenAt is reset only when
        // the time changes or was never set, so the directory settles once one write time has been
        // seen by listings at least mtimeSettle apart; its count is compared with steady-clock
        // nanoseconds. For example, with a 2 s settle, time M first seen at 10 s is unsettled, and
        // M seen again at 13 s gives 3 s ≥ 2 s, so it is settled.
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
        // Falls back to a listing unless the Dir was listed and settled and the disk still shows
        // the same nonzero write time.
        if (!d.listed || !d.settled || mtime == 0 || mtime != d.listedMtimeNs) {
            return false;
        }
        // All the states are gathered before any entry is touched, so an early false leaves the
        // snapshot as it was.
        states.clear();
        states.reserve(d.entries.size());
        for (const Entry& e : d.entries) {
            ListedEntry found;
            int error = 0;
            if (!f.lister.lookup(self.nameOf(e), found, error)) {
                return false;
            }
            // A directory the lister says not to descend is what the snapshot marks kLink, and a
            // change in either kind bit needs a listing.
            const bool isLink = found.state.isDir && !found.descend;
            if (((e.flags & kIsDir) != 0) != found.state.isDir || ((e.flags & kLink) != 0) != isLink) {
                return false;
            }
            states.push_back(found.state);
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
            // A directory takes its new time without a row; only files produce Modified rows.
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
        // A directory the lister says not to descend is stored as a link.
        std::uint8_t flags = l.state.isDir && !l.descend ? kLink : 0;
        std::uint32_t child = kNone;
        // A child Dir is made only for a directory the lister lets the walk descend, and only when
        // the snapshot tracks subtrees. kFresh and the progress count apply only when this walk
        // goes down.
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
        // present marks which known entries the listing still holds. `fresh` points into listing,
        // which does not change during the merge.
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
            // A file is compared by size and time.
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
        // Every known entry missing from the listing is removed along with its subtree.
        for (std::size_t i = 0; i < present.size(); ++i) {
            if (!present[i]) {
                gone.push_back(static_cast<std::uint32_t>(i));
            }
        }
        // Highest index first: erasing moves the last entry down, never one still to be erased. The rows come
        // out in name order all the same.
        std::sort(gone.begin(), gone.end(), std::greater<>());
        // Each removed name collects its subtree rows and its own row. The groups are then ordered
        // by name, so the rows read as one name-ordered removal.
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
        // The additions come after all removals, so a name that changed kind is erased before
        // insert adds its new entry.
        std::sort(fresh.begin(), fresh.end(),
                  [&](const Listed* a, const Listed* b) { return listedName(*a) < listedName(*b); });
        for (const Listed* l : fresh) {
            add(f, *l);
        }
    }

    void progress() {
        if (control.progress) {
            // The total passed is never below the number of directories done.
            control.progress(stats.dirs, std::max(dirsKnown, stats.dirs));
        }
    }

    std::vector<Difference> result() {
        // Removed rows come first, then Added, then Modified, each group in the order the walk
        // produced it.
        std::vector<Difference> all = std::move(removed);
        all.insert(all.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        all.insert(all.end(), std::make_move_iterator(modified.begin()),
                   std::make_move_iterator(modified.end()));
        return all;
    }
};

ScanStats TreeSnapshot::scan(const std::string& rootPath, bool subtree, const ScanControl& control) {
    // clear leaves dirs_ empty, so newDir below returns 0, the root.
    clear();
    subtree_ = subtree;
    last_ = ScanStats{};
    const std::uint32_t root = newDir();
    DirLister lister;
    int error = 0;
    // If the root cannot be opened, the snapshot is left as one empty, unlisted root, and only
    // rootError says so.
    if (!lister.openRoot(rootPath, error)) {
        last_.rootError = error;
        return last_;
    }
    dirs_[root].identity = lister.identity();
    Walk walk{*this, control, last_, subtree, true};
    // A scan reports no rows: the root frame has report false, and every child inherits it.
    walk.run(std::move(lister), root, false);
    return last_;
}

std::vector<Difference> TreeSnapshot::rescan(const std::string& rootPath, const std::string& relDir,
                                             bool subtree, const ScanControl& control) {
    // Compacting first is allowed here because no name view is held yet.
    compactNames();
    last_ = ScanStats{};
    if (dirs_.empty()) {
        // Nothing known: everything found is new.
        dirs_[newDir()].listed = true;
    }
    // subtree can only turn subtree tracking on; a rescan without it leaves the earlier setting in
    // place.
    if (subtree) {
        subtree_ = true;
    }
    DirLister lister;
    int error = 0;
    // A root that cannot be opened gives no rows, with rootError set.
    if (!lister.openRoot(rootPath, error)) {
        last_.rootError = error;
        return {};
    }
    Walk walk{*this, control, last_, subtree, false};
    walk.ancestors.push_back(lister.identity());
    dirs_[0].identity = lister.identity();
    std::uint32_t dir = 0;
    const std::vector<std::string_view> parts = splitPath(relDir);
    // The loop goes down relDir one part at a time through directories the snapshot knows as
    // descended, keeping ancestors for loop checks. It stops at the first part it cannot enter;
    // that part alone is compared in its parent, and the rest of relDir is not looked at.
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::string_view part = parts[k];
        const std::uint32_t i = findIn(dir, part);
        DirLister child;
        error = 0;
        const bool known = i != kNone && dirs_[dir].entries[i].child != kNone;
        if (known && child.openChild(lister, part, error) && !walk.reachedBefore(child.identity())) {
            walk.ancestors.push_back(child.identity());
            dir = dirs_[dir].entries[i].child;
            walk.path = joinPath(walk.path, part);
            lister = std::move(child);
            continue;
        }
        // A known directory that fails to open for a reason other than being gone is recorded as
        // unreadable and changes nothing.
        if (known && error != 0 && !DirLister::isGone(error)) {
            walk.noteUnreadable(joinPath(walk.path, part), error);
            return {};
        }
        // Not known as a directory, or not one any more: compare this one name in its parent.
        ListedEntry found;
        int lookupError = 0;
        const bool exists = lister.lookup(part, found, lookupError);
        // A lookup that fails for any reason other than absence likewise gives no rows.
        if (!exists && !DirLister::isGone(lookupError)) {
            walk.noteUnreadable(walk.path, lookupError);
            return {};
        }
        const std::string p = joinPath(walk.path, part);
        if (i != kNone) {
            const Entry& e = dirs_[dir].entries[i];
            const bool sameKind = exists && ((e.flags & kIsDir) != 0) == found.state.isDir &&
                                  ((e.flags & kLink) != 0) == (found.state.isDir && !found.descend);
            // A file of the same kind gets a Modified row when its size or time differs.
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
            // A changed or vanished entry is removed with its subtree and reported, and the parent
            // is marked unsettled because its entries changed.
            dirs_[dir].settled = false;
            removeEntry(dir, i, p, &walk.removed);
        }
        if (!exists) {
            return walk.result();
        }
        const std::string parentPath = walk.path;
        // A frame for the parent, with report true, lets add and enterNextChild run as in a walk,
        // so the new entry and everything below it become Added rows.
        Walk::Frame frame{std::move(lister), dir, 0, parentPath.size(), true};
        Walk::Listed l{0, static_cast<std::uint32_t>(part.size()), found.state, found.descend};
        // The single Listed row refers to offset 0 of listNames, which now holds just this name.
        walk.listNames.assign(part);
        dirs_[dir].settled = false;
        walk.add(frame, l);
        if (subtree && found.descend && subtree_) {
            // Walk the new directory's content as new; the frame stands for its parent.
            frame.next = dirs_[dir].entries.size() - 1;
            // insert appended the new entry last, so starting `next` at its index makes
            // enterNextChild consider only that entry.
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
    // A directory never listed before is filled in without rows; one that was listed reports its
    // changes.
    walk.run(std::move(lister), dir, dirs_[dir].listed);
    walk.ancestors.clear();
    return walk.result();
}

// ---- updates from events ----

void TreeSnapshot::noteAdded(const std::string& relPath, const EntryState& s) {
    // An unknown parent makes the event do nothing. A known name of the same kind only takes the
    // new state; one of the other kind is first removed with its subtree.
    compactNames();
    std::uint32_t dir;
    std::string_view name;
    if (!locateParent(relPath, dir, name)) {
        return;
    }
    const std::uint32_t i = findIn(dir, name);
    if (i != kNone) {
        Entry& e = dirs_[dir].entries[i];
        if (((e.flags & kIsDir) != 0) == s.isDir) {
            e.size = s.isDir ? 0 : s.size;
            e.mtimeNs = s.mtimeNs;
            return;
        }
        removeEntry(dir, i, relPath, nullptr);
    }
    // Told by an event, not listed: the directory's time no longer vouches for its entries.
    dirs_[dir].settled = false;
    // A new directory gets an empty Dir marked listed when subtrees are tracked. The event carries
    // no link information, so its flags start at 0.
    std::uint32_t child = kNone;
    if (s.isDir && subtree_) {
        child = newDir();
        dirs_[child].listed = true;  // made just now: empty, and what comes into it is told by events
    }
    insert(dir, name, s, 0, child);
}

void TreeSnapshot::noteRemoved(const std::string& relPath) {
    // The removal is silent, with no rows, and an unknown name or parent is ignored.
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
    // An unknown name or a change of kind is passed to noteAdded. Otherwise only the state is
    // updated, and the directory stays settled because no entry came or went.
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
    // The entry is copied before erasing, since eraseAt overwrites its slot with the last entry.
    Entry moved = dirs_[oldDir].entries[i];
    dirs_[oldDir].settled = false;
    // Detach: the subtree goes with the entry, only the name is dropped here.
    dirs_[oldDir].entries[i].child = kNone;
    eraseAt(oldDir, i);

    std::uint32_t newDir;
    std::string_view newName;
    // The new parent is resolved after the old entry is gone, so moving a directory under itself
    // finds no parent. In that case, as with any unknown new parent, the moved subtree is dropped
    // without rows.
    if (!locateParent(newRel, newDir, newName)) {
        if (moved.child != kNone) {
            dropDir(moved.child, std::string(), nullptr);
        }
        return;
    }
    dirs_[newDir].settled = false;
    const std::uint32_t target = findIn(newDir, newName);
    // An entry already at the new name is replaced, and its subtree is removed.
    if (target != kNone) {
        removeEntry(newDir, target, newRel, nullptr);
    }
    // The name is stored anew, the old copy having been released by eraseAt. kIsDir is rebuilt
    // from the state, and kFresh is not carried over.
    const EntryState s{(moved.flags & kIsDir) != 0, moved.size, moved.mtimeNs};
    insert(newDir, newName, s, static_cast<std::uint8_t>(moved.flags & (kLink | kLoop)), moved.child);
}

// ---- queries ----

std::optional<EntryState> TreeSnapshot::find(const std::string& relPath) const {
    // Nothing known gives nullopt. The root itself is reported as a directory with size and time
    // 0, and any directory reports size 0.
    if (dirs_.empty()) {
        return std::nullopt;
    }
    if (splitPath(relPath).empty()) {
        return EntryState{true, 0, 0};
    }
    std::uint32_t dir;
    std::string_view name;
    if (!locateParent(relPath, dir, name)) {
        return std::nullopt;
    }
    const std::uint32_t i = findIn(dir, name);
    if (i == kNone) {
        return std::nullopt;
    }
    const Entry& e = dirs_[dir].entries[i];
    return EntryState{(e.flags & kIsDir) != 0, e.size, e.mtimeNs};
}

void TreeSnapshot::clear() {
    // Swapping with empty vectors releases the memory. With dirs_ empty, find answers nothing and
    // rescan starts a new root.
    std::vector<Dir>().swap(dirs_);
    std::vector<std::uint32_t>().swap(freeDirs_);
    std::vector<std::unique_ptr<char[]>>().swap(chunks_);
    chunkUsed_ = 0;
    liveNameBytes_ = 0;
    deadNameBytes_ = 0;
    entryCount_ = 0;
}

std::size_t TreeSnapshot::memoryBytes() const {
    // Counts heap capacities rather than used sizes, and each name chunk counts in full however
    // little of it is used.
    static_assert(sizeof(Entry) == 32, "an entry is meant to take 32 bytes");
    std::size_t bytes = sizeof(*this);
    bytes += dirs_.capacity() * sizeof(Dir) + freeDirs_.capacity() * sizeof(std::uint32_t);
    bytes += chunks_.capacity() * sizeof(chunks_[0]) + chunks_.size() * kChunkBytes;
    for (const Dir& d : dirs_) {
        bytes += d.entries.capacity() * sizeof(Entry) + d.slots.capacity() * sizeof(std::uint32_t);
    }
    return bytes;
}

}  // namespace tarvex::watch
