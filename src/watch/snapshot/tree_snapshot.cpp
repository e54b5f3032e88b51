/*
 * Keeps an in-memory tree of directory entries. Each directory is an element of `dirs_` holding a
 * vector of 32-byte entries; an entry reaches its child directory by index, and index 0 is the
 * root, where every lookup begins. Names are copied into fixed chunks and kept by offset; removed
 * names are only counted until `compactNames` copies the live ones anew. Directories above eight
 * entries get an open-addressing table whose slots hold entry index plus one, with zero marking an
 * empty slot, and freed directory indices are reused through `freeDirs_`.
 */
#include "watch/snapshot/tree_snapshot.h"

#include <algorithm>
#include <cstring>

#include "watch/snapshot/tree_snapshot_impl.h"

namespace tarvex::watch {

using snapshot_detail::joinPath;
using snapshot_detail::kIsDir;
using snapshot_detail::splitPath;

namespace {

// Names live in chunks that never move, so a view of a name stays valid while others are added.
constexpr std::size_t kChunkBytes = std::size_t{1} << 18;
// Directories with at most this many entries are searched linearly, without a hash index.
constexpr std::size_t kLinearMax = 8;

// The hash is stored in each entry, so lookups compare 32-bit hashes before comparing name bytes.
std::uint32_t hashName(std::string_view name) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (const char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return h;
}

}  // namespace

TreeSnapshot::TreeSnapshot() = default;
TreeSnapshot::~TreeSnapshot() = default;
TreeSnapshot::TreeSnapshot(TreeSnapshot&&) noexcept = default;
TreeSnapshot& TreeSnapshot::operator=(TreeSnapshot&&) noexcept = default;

// ---- names ----

std::string_view TreeSnapshot::nameOf(const Entry& e) const {
    // `nameOff` counts across all chunks: with 262144-byte chunks, offset 262150 is byte 6 of
    // chunk 1.
    return std::string_view(chunks_[e.nameOff / kChunkBytes].get() + e.nameOff % kChunkBytes, e.nameLen);
}

std::uint32_t TreeSnapshot::storeName(std::string_view name) {
    // A name that does not fit the rest of the current chunk opens a new one and the old tail is
    // left unused, so a name never spans two chunks. `insert` caps names at 65535 bytes, which
    // always fit a fresh chunk.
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

// Only the counters change; the bytes stay in their chunk until `compactNames` copies the live
// names away.
void TreeSnapshot::releaseName(const Entry& e) {
    liveNameBytes_ -= e.nameLen;
    deadNameBytes_ += e.nameLen;
}

// Names of removed entries stay in the arena until they outweigh the live ones; then the arena is written
// anew. Runs only at the start of a public change, when no view of a name is held.
void TreeSnapshot::compactNames() {
    // Runs only when dead bytes reach four chunks (1 MiB) and at least equal the live bytes. For
    // example, 1.5 MiB dead against 1 MiB live compacts, but 1.5 MiB dead against 2 MiB live does
    // not.
    if (deadNameBytes_ < 4 * kChunkBytes || deadNameBytes_ < liveNameBytes_) {
        return;
    }
    // The old chunks are kept aside while `storeName` fills fresh ones and rebuilds the live
    // count. Freed directories have empty entry vectors, so their names are not copied.
    std::vector<std::unique_ptr<char[]>> old = std::move(chunks_);
    chunks_.clear();
    chunkUsed_ = 0;
    liveNameBytes_ = 0;
    deadNameBytes_ = 0;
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
    // A freed index is taken first; every per-directory field is reset, because a reused element
    // keeps whatever `freeDir` did not clear.
    std::uint32_t index;
    if (!freeDirs_.empty()) {
        index = freeDirs_.back();
        freeDirs_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(dirs_.size());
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
    Dir& d = dirs_[dir];
    // Swapping with an empty vector gives the capacity back, which `clear()` would keep.
    std::vector<Entry>().swap(d.entries);
    std::vector<std::uint32_t>().swap(d.slots);
    d.live = false;
    d.listed = false;
    freeDirs_.push_back(dir);
}

std::uint32_t TreeSnapshot::findIn(std::uint32_t dir, std::string_view name) const {
    const Dir& d = dirs_[dir];
    const std::uint32_t h = hashName(name);
    // An empty slot table means the directory is in linear mode.
    if (d.slots.empty()) {
        for (std::size_t i = 0; i < d.entries.size(); ++i) {
            const Entry& e = d.entries[i];
            if (e.hash == h && nameOf(e) == name) {
                return static_cast<std::uint32_t>(i);
            }
        }
        return kNone;
    }
    // Slot tables are powers of two, so the mask wraps probes. Their load stays at most three
    // quarters, so a probe always meets an empty slot and ends.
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
    Dir& d = dirs_[dir];
    if (d.entries.size() <= kLinearMax) {
        std::vector<std::uint32_t>().swap(d.slots);
        return;
    }
    // The table is the smallest power of two that is at least 16 and at least twice the entry
    // count: 9 entries give 18, so 32 slots.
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
    Entry e;
    // Longer names are cut to 65535 bytes to fit the 16-bit length, and they are hashed and stored
    // cut.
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
    // A linear directory gets its table at its ninth entry. A table is rebuilt once the load
    // passes three quarters: 32 slots rebuild at entry 25, since 100 > 96. Otherwise the new
    // entry's value `n` (index plus one) is probed into place.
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

// Removes by moving the last entry into the hole, so the index of that entry changes; an index
// held across this call may point elsewhere afterwards.
void TreeSnapshot::eraseAt(std::uint32_t dir, std::uint32_t index) {
    Dir& d = dirs_[dir];
    releaseName(d.entries[index]);
    const std::uint32_t last = static_cast<std::uint32_t>(d.entries.size() - 1);
    if (!d.slots.empty()) {
        const std::size_t mask = d.slots.size() - 1;
        auto slotOf = [&](std::uint32_t i) {
            std::size_t s = d.entries[i].hash & mask;
            while (d.slots[s] != i + 1) {
                s = (s + 1) & mask;
            }
            return s;
        };
        // Linear probing: shift the following run back over the hole, so lookups never meet a gap.
        std::size_t hole = slotOf(index);
        for (std::size_t j = (hole + 1) & mask; d.slots[j] != 0; j = (j + 1) & mask) {
            const std::size_t home = d.entries[d.slots[j] - 1].hash & mask;
            // Cyclic test for whether the entry at `j` may stay: it may if its home lies in (hole,
            // j]. With mask 7, hole 2 and j 4, home 3 stays, while home 1 moves into the hole.
            const bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (!between) {
                d.slots[hole] = d.slots[j];
                hole = j;
            }
        }
        d.slots[hole] = 0;
        // The last entry is about to move into `index`, so the slot that pointed to it is given
        // the new value.
        if (index != last) {
            d.slots[slotOf(last)] = index + 1;
        }
    }
    if (index != last) {
        d.entries[index] = d.entries[last];
    }
    d.entries.pop_back();
    --entryCount_;
    // After a large shrink the table is rebuilt at the new size. A table is otherwise dropped at
    // four entries, though it is only built at nine, so a directory near the limit does not
    // rebuild on every change.
    if (d.entries.capacity() > 32 && d.entries.size() < d.entries.capacity() / 4) {
        d.entries.shrink_to_fit();
        rebuildIndex(dir);
    } else if (!d.slots.empty() && d.entries.size() <= kLinearMax / 2) {
        rebuildIndex(dir);
    }
}

// Post-order: what a directory holds goes before the directory; reported entries in name order.
void TreeSnapshot::dropDir(std::uint32_t dir, const std::string& relPath, std::vector<Difference>* out) {
    // Entries are sorted only when differences are reported. Names are released and the count
    // lowered here directly, without `eraseAt`, since `freeDir` discards the whole vector.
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
        --entryCount_;
    }
    freeDir(dir);
}

void TreeSnapshot::removeEntry(std::uint32_t dir, std::uint32_t index, const std::string& relPath,
                               std::vector<Difference>* out) {
    // The entry is copied first because `eraseAt` overwrites its element. The content is reported
    // before the entry itself.
    const Entry e = dirs_[dir].entries[index];
    if (e.child != kNone) {
        dropDir(e.child, relPath, out);
    }
    if (out) {
        out->push_back(Difference{DiffKind::Removed, relPath, (e.flags & kIsDir) != 0});
    }
    eraseAt(dir, index);
}

// Each path part must be an entry with a child directory; a missing part or a file gives `kNone`,
// and an empty path gives the root.
std::uint32_t TreeSnapshot::resolveDir(std::string_view relDir) const {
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
    // Trailing separators are ignored: "a/b/" gives name "b" in "a". An empty path or one made
    // only of separators has no name and fails.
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

// ---- queries ----

std::optional<EntryState> TreeSnapshot::find(const std::string& relPath) const {
    if (dirs_.empty()) {
        return std::nullopt;
    }
    // A path with no parts is the root, reported as a directory with zero size and time.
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

void TreeSnapshot::forEachEntry(
    const std::function<void(const std::string& relPath, const EntryState& s)>& onEntry) const {
    if (dirs_.empty()) {
        return;
    }
    // Uses an explicit stack instead of recursion. Each entry is reported before anything below
    // it, though not in name order.
    std::vector<std::pair<std::uint32_t, std::string>> pending{{0, std::string()}};
    while (!pending.empty()) {
        const auto [dir, path] = std::move(pending.back());
        pending.pop_back();
        for (const Entry& e : dirs_[dir].entries) {
            const std::string p = joinPath(path, nameOf(e));
            onEntry(p, EntryState{(e.flags & kIsDir) != 0, e.size, e.mtimeNs});
            if (e.child != kNone) {
                pending.emplace_back(e.child, p);
            }
        }
    }
}

// Swaps with empty containers, so the memory is returned as well as the contents cleared.
void TreeSnapshot::clear() {
    std::vector<Dir>().swap(dirs_);
    std::vector<std::uint32_t>().swap(freeDirs_);
    std::vector<std::unique_ptr<char[]>>().swap(chunks_);
    chunkUsed_ = 0;
    liveNameBytes_ = 0;
    deadNameBytes_ = 0;
    entryCount_ = 0;
}

std::size_t TreeSnapshot::memoryBytes() const {
    // The estimate counts reserved capacities and whole chunks, not just the bytes in use.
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
