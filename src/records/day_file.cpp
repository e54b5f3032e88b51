#include "records/day_file.h"

#include "platform/append_file.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "records/c_file.h"

namespace tarvex {

std::string dayFilePath(const std::string& appDir, const LocalDateTime& day, std::string_view extension) {
    std::string path = appDir;
    path += "Log";
    path += kPathSeparator;
    path += dailyLogStem(day);
    path += extension;
    return path;
}

void appendToDayFile(const std::string& appDir, const std::string& path, std::string_view lines) {
    // Tested for every write, so a Log folder removed while the program runs comes back with the next one. A
    // folder that cannot be made is named: the open of the file in it could only say the file's path.
    const std::string logDir = appDir + "Log";
    if (!isExistingDirectory(logDir)) {
        if (const int error = createDirectories(logDir); error != 0) {
            if (entryKind(logDir) == EntryKind::kOther) {
                throw InOutError(3, logDir, "is a file, not a folder");
            }
            throw InOutError(creationErrorCode(error), logDir, "cannot be made");
        }
    }
    // The lines go out whole or not at all: a full disk never leaves a cut line for the next one to be glued
    // to.
    const AppendResult result = appendWhole(path, lines);
    if (result.error != 0) {
        throw InOutError(result.opened ? inOutCodeFromSystem(result.error) : creationErrorCode(result.error),
                         path);
    }
}

}  // namespace tarvex
