#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "watch/entry_state.h"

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

    // The watched directory, by the program's 8-bit path. False with the system's error code.
    bool openRoot(const std::string& path, int& error);
    // The directory `name` inside `parent` (never through a link).
    bool openChild(const DirLister& parent, std::string_view name, int& error);
    DirIdentity identity() const;
    // The directory's last write time when it was opened (ns since 1970), 0 when not known.
    std::int64_t mtimeNs() const;
    // Calls onEntry for every entry but "." and "..". False with the error code when the directory cannot be
    // read; `partial` is set when entries were found whose state could not be read (kept with state 0).
    // Once `cancel` is set (looked at every kListCancelEvery entries) the listing ends, false with
    // `cancelled` set: what onEntry got is only part of the directory.
    bool list(const std::function<void(const ListedEntry&)>& onEntry, int& error, bool& partial,
              const std::atomic<bool>* cancel = nullptr, bool* cancelled = nullptr);

    // As list, with each entry's kind only (state.isDir; a link is no directory): the system's listing tells
    // it for most file systems, so no entry is looked at on its own. Once `cancel` is set the listing ends,
    // false with the system's "cancelled" code.
    bool listKinds(const std::function<void(const ListedEntry&)>& onEntry, int& error,
                   const std::atomic<bool>* cancel = nullptr);

    // The state of the entry `name` without listing the directory. False with the error code (the "gone"
    // codes of isGone when there is no such entry).
    bool lookup(std::string_view name, ListedEntry& entry, int& error) const;

    // The error code says the directory is not there (rather than unreadable).
    static bool isGone(int error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvex::watch
