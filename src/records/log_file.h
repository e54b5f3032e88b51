#pragma once

#include <string>

#include "records/row_store.h"

namespace tarvex {

// Writes every row, in the store's current order, as one log line each to a new file (replacing one). A file
// that cannot be created or written raises InOutError naming it; the old file stays as it was.
void saveLogFile(const std::string& path, const RowStore& rows);

// Reads the whole file as 8-bit text and appends one row per line (lines end at CR LF, lone CR or lone LF; a
// zero byte ends the text; a final line break makes no extra line; empty lines are skipped). A file that
// cannot be opened raises FileOpenError; a line that cannot be cut raises ConvertError after the rows before
// it have been appended.
void openLogFile(const std::string& path, RowSink& rows);

}  // namespace tarvex
