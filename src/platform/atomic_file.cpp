/*
 * Shared part of AtomicFileWriter: open picks a free temporary name beside the target, or falls
 * back to writing the target in place. discard undoes whatever an unfinished write left.
 */
#include "platform/atomic_file.h"

#include <atomic>
#include <string>

namespace tarvex {

AtomicFileWriter::~AtomicFileWriter() {
    discard();
}

void AtomicFileWriter::discard() noexcept {
    if (inPlace_) {
        file_.reset();
        inPlace_ = false;
    }
    // The handle is closed before the temporary is removed; on Windows it was opened without
    // sharing and could not be deleted while open.
    if (!temp_.empty()) {
        file_.reset();
        removeTemp();
        temp_.clear();
    }
}

int AtomicFileWriter::open(const std::string& path) {
    discard();
    if (const int error = examineTarget(path); error != 0) {
        return error;
    }
    static std::atomic<unsigned> counter{0};
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Process id plus a counter shared by every writer of this process, e.g. "a.log.tmp1234-0"
        // then "a.log.tmp1234-1"; up to 100 taken names are skipped.
        std::string temp = target_ + ".tmp" + std::to_string(processId()) + "-" + std::to_string(counter++);
        error = createTemp(temp);
        if (error == 0) {
            temp_ = std::move(temp);
            return 0;
        }
        if (!tempTaken(error)) {
            // A folder the user may not write, holding a file the user may: write that file in place.
            if (existed_ && folderRefused(error) && openTargetInPlace()) {
                inPlace_ = true;
                return 0;
            }
            return error;
        }
    }
    return error;
}

bool replaceFileAtomically(const std::string& path, std::string_view content) {
    AtomicFileWriter writer;
    return writer.open(path) == 0 && writer.write(content) == 0 && writer.commit() == 0;
}

}  // namespace tarvex
