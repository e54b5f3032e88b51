#pragma once

#include <string>
#include <string_view>

#ifdef _WIN32
#include "platform/unique_win_handle.h"
#else
#include "platform/unique_fd.h"
#endif

namespace tarvex {

// Writes a new version of a file so that the old one stays whole until the new one is complete: the bytes go
// to a temporary file beside it, which is flushed to disk and then renamed over it. Whatever fails, and if
// the writer is dropped before commit(), the temporary is removed and the old file is untouched.
// Where no temporary may be made beside it (a folder the user may not write) but the file itself may be
// written, it is written in place instead: truncated and filled, so a failure half-way leaves the lines
// written so far, as a plain write would.
// A symbolic link is followed to the path it names, also when nothing is there yet (that file is created, the
// link stays). An existing file that the user may not write (read-only) is refused even where the folder
// would allow the rename, and so is anything that is not a regular file. Every step returns 0 or the system
// error (errno, GetLastError) of its failure.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    // Creates the temporary beside `path`.
    int open(const std::string& path);
    int write(std::string_view bytes);
    // Flushes the temporary to disk and puts it in the target's place.
    int commit();

private:
    void discard() noexcept;

    // What each system does for the steps above. Sets target_ and existed_, keeps what the new file is to
    // take over from the old one, and refuses a target that may not be replaced.
    int examineTarget(const std::string& path);
    // Creates `temp` anew into file_: 0, or the system error (tempTaken: the name is in use).
    int createTemp(const std::string& temp);
    // Opens the existing target for writing in place, truncated, into file_.
    bool openTargetInPlace();
    void removeTemp() noexcept;
    static unsigned long processId();
    static bool tempTaken(int error);
    // The error of a folder the user may not write.
    static bool folderRefused(int error);

    std::string target_;
    std::string temp_;
    bool existed_ = false;
    bool inPlace_ = false;  // writing the target itself: no temporary could be made beside it
#ifdef _WIN32
    UniqueWinFileHandle file_;
    unsigned long attributes_ = 0xFFFFFFFF;  // the old file's, INVALID_FILE_ATTRIBUTES when there is none
#else
    UniqueFd file_;
    unsigned mode_ = 0;
    long long owner_ = -1;
    long long group_ = -1;
#endif
};

// The whole file at once through an AtomicFileWriter. Returns false when refused; the original stays as it
// was.
bool replaceFileAtomically(const std::string& path, std::string_view content);

}  // namespace tarvex
