/*
 * Lists one directory at a time on Windows and turns each item found into a ListedEntry of kind,
 * size and write time. openRoot makes the caller's path absolute and extended-length, and
 * openChild adds one name to a parent's path. Both keep the result in Impl, which list, listKinds
 * and lookup then read, so one of the two opens must succeed first. Reparse points are listed but
 * refused as children, and isGone and isCancelled sort the codes the other methods return.
 */
#include <windows.h>

#include <string>

#include "platform/codepage.h"
#include "platform/utf8_win.h"
#include "watch/fs/dir_scan.h"
#include "watch/win/reader_fault_win.h"

namespace tarvex::watch {

namespace {

// FILETIME counts 100 ns ticks; subtracting the offset in those ticks and scaling by 100 gives
// Unix nanoseconds, so a FILETIME equal to the offset yields 0 and earlier times come out
// negative.
std::int64_t unixNs(const FILETIME& ft) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return (ticks - 116444736000000000LL) * 100;  // 100 ns since 1601 to ns since 1970
}

// Shared by list and lookup, so a listing and a single lookup describe an entry alike. The halves
// join as high<<32|low: high 1 and low 0 give 4294967296.
void fillEntry(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written, ListedEntry& entry) {
    const bool isDir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::uint64_t size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
    entry.state = EntryState{isDir, isDir ? 0 : size, unixNs(written)};
    // Junctions, mount points and directory links are recorded as directories but never entered.
    entry.descend = isDir && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Built only once a valid search handle exists, so every return from list after that, cancellation
// and errors included, closes it.
struct FindCloser {
    HANDLE h;
    ~FindCloser() { ::FindClose(h); }
};

}  // namespace

struct DirLister::Impl {
    std::wstring path;  // with the \\?\ prefix, so no length limit applies
};

DirLister::DirLister() : impl_(std::make_unique<Impl>()) {}
DirLister::~DirLister() = default;
DirLister::DirLister(DirLister&&) noexcept = default;
DirLister& DirLister::operator=(DirLister&&) noexcept = default;

Status DirLister::openRoot(const std::string& path) {
    if (const unsigned long code = presenceFaultForTests(); code != 0) {
        return WatchError::ofCode(static_cast<int>(code));
    }
    const std::u16string given = ansiToWide(path);
    std::wstring wide(given.begin(), given.end());
    // With no buffer the call returns the size including the terminating null; the second call
    // returns the length without it, which the resize keeps.
    const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) {
        return WatchError::ofCode(static_cast<int>(::GetLastError()));
    }
    std::wstring full(n, L'\0');
    const DWORD written = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(written);
    // Trailing separators go, but never below three characters: "C:\data\" becomes "C:\data" while
    // "C:\" stays whole.
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) {
        full.pop_back();
    }
    // An already prefixed path is kept, "\\server\share" becomes "\\?\UNC\server\share", and
    // "C:\data" becomes "\\?\C:\data".
    if (full.rfind(L"\\\\?\\", 0) == 0) {
        impl_->path = full;
    } else if (full.rfind(L"\\\\", 0) == 0) {
        impl_->path = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        impl_->path = L"\\\\?\\" + full;
    }
    if (!impl_->path.empty() && impl_->path.back() == L'\\') {
        impl_->path.pop_back();  // a drive root: "C:" + "\*" lists it
    }
    // The added backslash makes a drive root, stored as "\\?\C:", be asked about as "\\?\C:\".
    const DWORD attributes = ::GetFileAttributesW((impl_->path + L"\\").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return WatchError::ofCode(static_cast<int>(::GetLastError()));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return WatchError::ofCode(ERROR_DIRECTORY);
    }
    return {};
}

Status DirLister::openChild(const DirLister& parent, std::string_view name) {
    // The stored path is replaced only after the checks pass, so a failed openChild leaves the
    // lister unchanged.
    std::wstring path = parent.impl_->path + L'\\' + utf8ToWide(name);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return WatchError::ofCode(static_cast<int>(::GetLastError()));
    }
    // Matches fillEntry's descend flag: a junction is listed but never opened as a child.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return WatchError::ofCode(ERROR_DIRECTORY);
    }
    impl_->path = std::move(path);
    return {};
}

DirIdentity DirLister::identity() const {
    return {};  // reparse points are never entered, so no directory is reached twice
}

std::int64_t DirLister::mtimeNs() const {
    return 0;  // a listing brings every entry's times at once: nothing to save by trusting the folder's
}

Result<DirLister::Listing> DirLister::list(const std::function<void(const ListedEntry&)>& onEntry,
                                           const std::atomic<bool>* cancel) {
    // A listing here brings every entry's state: nothing is ever left unread.
    const std::wstring pattern = impl_->path + L"\\*";
    WIN32_FIND_DATAW data;
    // The basic level leaves out the short names and the large fetch asks for bigger batches: both save time
    // on large directories. Systems without them get the plain call.
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    // Only ERROR_INVALID_PARAMETER triggers the retry without the basic level and large fetch.
    if (find == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_INVALID_PARAMETER) {
        find =
            ::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
    }
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) {
            return Listing{};  // nothing in it (a drive root without entries)
        }
        return WatchError::ofCode(static_cast<int>(code));
    }
    FindCloser closer{find};
    std::string name;
    ListedEntry entry;
    std::size_t read = 0;
    do {
        // The count includes "." and "..", and the flag is read once per kListCancelEvery entries;
        // the current entry is then not reported.
        if (++read % kListCancelEvery == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return WatchError::ofCode(ERROR_CANCELLED);
        }
        const wchar_t* n = data.cFileName;
        if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) {
            continue;
        }
        wideToUtf8(n, name);
        entry.name = name;
        fillEntry(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, entry);
        onEntry(entry);
    } while (::FindNextFileW(find, &data));
    // Only ERROR_NO_MORE_FILES ends the listing normally; any other code fails it after the
    // callbacks already made.
    const DWORD code = ::GetLastError();
    if (code != ERROR_NO_MORE_FILES) {
        return WatchError::ofCode(static_cast<int>(code));
    }
    return Listing{};
}

Status DirLister::listKinds(const std::function<void(const ListedEntry&)>& onEntry,
                            const std::atomic<bool>* cancel) {
    const Result<Listing> listed = list(onEntry, cancel);
    if (!listed) {
        return listed.error();
    }
    return {};
}

Result<ListedEntry> DirLister::lookup(std::string_view name) const {
    const std::wstring path = impl_->path + L'\\' + utf8ToWide(name);
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Reads one name directly without listing the directory.
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return WatchError::ofCode(static_cast<int>(::GetLastError()));
    }
    ListedEntry entry;
    entry.name = name;
    fillEntry(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, entry);
    return entry;
}

// ERROR_DIRECTORY is included because the opens return it for a path that is no longer a plain
// directory.
bool DirLister::isGone(const WatchError& error) {
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND ||
           error.code == ERROR_DIRECTORY || error.code == ERROR_INVALID_NAME;
}

bool DirLister::isCancelled(const WatchError& error) {
    return error.code == ERROR_CANCELLED;
}

}  // namespace tarvex::watch
