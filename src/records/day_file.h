#pragma once

#include <string>
#include <string_view>

#include "platform/local_time.h"

namespace tarvex {

// A file of the day in the Log folder beside the executable: appDir + "Log" + sep + yyyyMMdd + extension.
std::string dayFilePath(const std::string& appDir, const LocalDateTime& day, std::string_view extension);

// Appends whole lines to `path`, a file of the day in appDir's Log folder, in one write: makes the Log folder
// when missing, opens (creating) the file at its end, shared for reading only, writes the lines whole or not
// at all (a failed write leaves the file as it was), closes. A failure raises InOutError with the text for
// its code and the file's path, or the Log folder's when that is what cannot be made.
void appendToDayFile(const std::string& appDir, const std::string& path, std::string_view lines);

}  // namespace tarvex
