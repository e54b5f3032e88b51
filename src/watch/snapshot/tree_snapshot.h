#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "watch/exclude_patterns.h"
#include "watch/fs/entry_state.h"

namespace tarvex::watch {

enum class DiffKind { Added, Removed, Modified };

// One difference between the snapshot and the disk. relPath: relative to the watched directory, in the
// system's own name bytes (Linux: the raw bytes, '/' between parts; Windows: UTF-8 of the wide names, '\\').
struct Difference {
    DiffKind kind;
    std::string relPath;
    bool isDir;
};

struct ScanControl {
    // How long a directory's last write time must have stayed the same, from the listing that first saw it to
    // a later listing, before that time alone is trusted to say the directory gained and lost no entry (then
    // only its entries' own times are looked at). File systems keep times in coarse steps (a kernel tick, a
    // second, two on FAT): an entry added in the step of the listing leaves the time as it was.
    std::chrono::nanoseconds mtimeSettle = std::chrono::seconds(2);
    const std::atomic<bool>* cancel =
        nullptr;  // set from another thread: the walk stops at the next directory
    // Called after each directory: how many are done and how many are known so far.
    std::function<void(std::size_t dirsDone, std::size_t dirsKnown)> progress;
    // Entries left out of the watch: neither taken in nor walked (patterns in the snapshot's own names).
    const ExcludePatterns* exclude = nullptr;
};

struct ScanStats {
    std::size_t dirs = 0, entries = 0, unreadable = 0, loops = 0;
    // Directories whose unchanged last write time spared listing them.
    std::size_t dirsTrusted = 0;
    bool cancelled = false;
    // The directories (relative paths, "" for the watched one) that could not be listed: their content is
    // unknown, or kept as it was.
    std::vector<std::string> unreadableDirs;
    // The directory to compare was not there (a rescan whose directory is gone, a scan whose root cannot be
    // opened): its code (errno, GetLastError), 0 otherwise.
    int rootError = 0;
    // The system error of the first directory that could not be opened or listed (0: none, or not known).
    int firstError = 0;
};

// A compact picture of a watched tree: per directory an array of entries (name, kind, size, last write time)
// with a hash index over the names, all names in one arena. Built by a scan, kept current from the change
// events, compared with the disk after changes were lost. Not thread-safe; no Qt.
//
// Paths: the root path is the program's 8-bit path (as the directory is opened with); relative paths as in
// Difference. Symbolic links (Linux) and reparse points (Windows) are recorded, never followed.
class TreeSnapshot {
public:
    TreeSnapshot();
    ~TreeSnapshot();
    TreeSnapshot(TreeSnapshot&&) noexcept;
    TreeSnapshot& operator=(TreeSnapshot&&) noexcept;
    TreeSnapshot(const TreeSnapshot&) = delete;
    TreeSnapshot& operator=(const TreeSnapshot&) = delete;

    // Replaces the content with a scan of rootPath (only its entries if !subtree). Directories reached twice
    // (same device + inode) are recorded but not descended (counted in loops).
    ScanStats scan(const std::string& rootPath, bool subtree, const ScanControl& control = {});

    // Compares relDir ("" = root) on disk with the snapshot (the whole subtree below it if subtree), updates
    // the snapshot to match and returns the differences, in this order: removals (children before their
    // directory), then additions (a directory before its content), then modifications (size or last write
    // time changed; directories are never "modified"). An entry that changed kind is removed, then added.
    // A directory whose content was never listed (unreadable before, or not descended) is taken in without
    // differences. A directory that cannot be listed keeps its content and is named in lastStats(). When
    // relDir itself is gone, it is compared in its parent (so it comes out removed). A folder moved in, whose
    // content should give no rows, is taken in by noteAdded and then a rescan whose result is ignored.
    std::vector<Difference> rescan(const std::string& rootPath, const std::string& relDir, bool subtree,
                                   const ScanControl& control = {});
    // The figures of the latest scan or rescan.
    const ScanStats& lastStats() const { return last_; }

    // The watch turns to the whole subtree (true) or to the top folders alone (false). Turning to the
    // subtree, the top folders' content, which no change told, is taken in as a scan takes it in (no
    // differences); a top folder found gone or no folder any more is a difference, returned. Turning away
    // from it, what lies below them is let go.
    std::vector<Difference> followSubtree(bool subtree, const std::string& rootPath,
                                          const ScanControl& control = {});

    // Updates from change events. An entry whose parent directory is not in the snapshot is ignored.
    // noteAdded of an existing entry updates it (of another kind: replaces it); a new directory counts as
    // listed and empty.
    void noteAdded(const std::string& relPath, const EntryState& s);
    void noteRemoved(const std::string& relPath);  // with everything below it
    void noteModified(const std::string& relPath, const EntryState& s);
    // Moves the entry and its subtree; an entry at newRel is replaced. Out of the known tree: removed.
    void noteRenamed(const std::string& oldRel, const std::string& newRel);

    std::optional<EntryState> find(const std::string& relPath) const;
    // Every entry held, a folder before its content (relative paths as in Difference).
    void forEachEntry(
        const std::function<void(const std::string& relPath, const EntryState& s)>& onEntry) const;
    // Whether relDir ("" = root) is a directory whose entries the snapshot keeps (events below it apply).
    bool holdsFolder(std::string_view relDir) const { return resolveDir(relDir) != kNone; }
    void clear();
    std::size_t entryCount() const { return entryCount_; }
    // Every byte the snapshot holds: arrays by their capacity, the whole name arena.
    std::size_t memoryBytes() const;

    static constexpr char kSeparator =
#ifdef _WIN32
        '\\';
#else
        '/';
#endif

private:
    struct Entry;
    struct Dir;
    struct Walk;
    friend struct Walk;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::string_view nameOf(const Entry& e) const;
    std::uint32_t storeName(std::string_view name);
    void releaseName(const Entry& e);
    void compactNames();
    std::uint32_t newDir();
    void freeDir(std::uint32_t dir);
    std::uint32_t findIn(std::uint32_t dir, std::string_view name) const;
    std::uint32_t insert(std::uint32_t dir, std::string_view name, const EntryState& s, std::uint8_t flags,
                         std::uint32_t child);
    void eraseAt(std::uint32_t dir, std::uint32_t index);
    void rebuildIndex(std::uint32_t dir);
    // Frees a directory and everything below it; appends removals (children first) when `out` is given.
    void dropDir(std::uint32_t dir, const std::string& relPath, std::vector<Difference>* out);
    // Removes the entry and everything below it; appends removals (children first) when `out` is given.
    void removeEntry(std::uint32_t dir, std::uint32_t index, const std::string& relPath,
                     std::vector<Difference>* out);
    // The directory at relDir (kNone when not known as a directory that is descended).
    std::uint32_t resolveDir(std::string_view relDir) const;
    // Splits relPath into its parent's directory and its last name; false when the parent is not known.
    bool locateParent(std::string_view relPath, std::uint32_t& dir, std::string_view& name) const;

    std::vector<Dir> dirs_;
    std::vector<std::uint32_t> freeDirs_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::size_t chunkUsed_ = 0;
    std::size_t liveNameBytes_ = 0;
    std::size_t deadNameBytes_ = 0;
    std::size_t entryCount_ = 0;
    bool subtree_ = true;
    ScanStats last_;
};

}  // namespace tarvex::watch
