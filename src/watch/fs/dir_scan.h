#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "watch/fs/entry_state.h"
#include "watch/result.h"

namespace tarvex::watch {

// How many entries a listing reads between two looks at its cancel flag: Stop never waits for the rest of
// a folder of a million entries.
inline constexpr std::size_t kListCancelEvery = 4096;

// Who a directory is, to find one reached twice (bind mounts). Both 0: not known (never a repeat).
struct DirIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known() const { return device != 0 || inode != 0; }
    bool operator==(const DirIdentity&) const = default;
};

// One entry as a listing finds it.
struct ListedEntry {
    std::string_view name;  // the system's name bytes (Windows: UTF-8)
    EntryState state;
    bool descend = false;  // a real directory (not a link or reparse point) that a walk may enter
};

// One directory open for listing (dir_scan_posix.cpp: a descriptor, entries stat'ed relative to it without
// following links; dir_scan_win.cpp: its wide path, listed with FindFirstFileExW). Move-only.
class DirLister {
public:
    DirLister();
    ~DirLister();
    DirLister(DirLister&&) noexcept;
    DirLister& operator=(DirLister&&) noexcept;
    DirLister(const DirLister&) = delete;
    DirLister& operator=(const DirLister&) = delete;

    // The watched directory, by the program's 8-bit path; the system's error when it cannot be opened.
    Status openRoot(const std::string& path);
    // The directory `name` inside `parent` (never through a link).
    Status openChild(const DirLister& parent, std::string_view name);
    DirIdentity identity() const;
    // The directory's last write time when it was opened (ns since 1970), 0 when not known.
    std::int64_t mtimeNs() const;

    // What a whole listing says beside its entries.
    struct Listing {
        bool partial = false;  // entries were found whose state could not be read (kept with state 0)
    };
    // Calls onEntry for every entry but "." and "..". The error when the directory cannot be read. Once
    // `cancel` is set (looked at every kListCancelEvery entries) the listing ends with the error that
    // isCancelled names: what onEntry got is only part of the directory.
    Result<Listing> list(const std::function<void(const ListedEntry&)>& onEntry,
                         const std::atomic<bool>* cancel = nullptr);

    // As list, with each entry's kind only (state.isDir; a link is no directory): the system's listing tells
    // it for most file systems, so no entry is looked at on its own.
    Status listKinds(const std::function<void(const ListedEntry&)>& onEntry,
                     const std::atomic<bool>* cancel = nullptr);

    // The state of the entry `name` without listing the directory (the entry's name views `name`). The
    // error (one that isGone names when there is no such entry) otherwise.
    Result<ListedEntry> lookup(std::string_view name) const;

    // The error says the directory or entry is not there (rather than unreadable).
    static bool isGone(const WatchError& error);
    // The error is the end of a listing that `cancel` cut short.
    static bool isCancelled(const WatchError& error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvex::watch
