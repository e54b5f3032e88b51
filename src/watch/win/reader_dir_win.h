#pragma once

#include <windows.h>

#include <string>

#include "platform/unique_win_handle.h"
#include "watch/result.h"

namespace tarvex::watch {

// The watched directory of the Windows change reader: its handle open for overlapped change reads, and
// whether the directory at its path is still the one open (a directory moved away gives no completion at
// all, and one that is deleted may not give one either).
class ReaderDirWin {
public:
    // Opens `path` for change reads (FDirHandle) and notes who it is.
    Status open(const std::string& path);
    // Closes the handle; a read still pending on it must have been cancelled and waited for.
    void close() { dir_.reset(); }

    bool isOpen() const { return dir_.valid(); }
    HANDLE handle() const { return dir_.get(); }
    const std::string& path() const { return path_; }

    // A directory is at the path now.
    bool present() const;
    // The directory at the path is still the one open (not deleted, not moved away and replaced).
    bool stillOurs() const;

private:
    // Who a directory is: the volume and the file index.
    struct Identity {
        DWORD volume = 0, high = 0, low = 0;
        bool operator==(const Identity&) const = default;
    };
    static bool identityOf(HANDLE h, Identity& id);

    std::string path_;
    UniqueWinFileHandle dir_;
    Identity identity_;
    bool identityKnown_ = false;
};

}  // namespace tarvex::watch
