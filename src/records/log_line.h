#pragma once

#include <string>
#include <string_view>

#include "records/row_store.h"

namespace tarvex {

// One log line: the state image index in decimal and the four texts joined by "?", ending with CR LF.
std::string formatLogLine(int stateIndex, std::string_view time, std::string_view kind,
                          std::string_view action, std::string_view name);
// The same line appended to `out`.
void appendLogLine(std::string& out, int stateIndex, std::string_view time, std::string_view kind,
                   std::string_view action, std::string_view name);

// The fields of one line as cut below: the state image index and the four texts, viewing into the line.
struct LogLineFields {
    int stateIndex = 0;
    std::string_view texts[4];  // RowText order
};

// Cuts one line (without its line end) as parseLogLine does, without appending it anywhere.
LogLineFields cutLogLine(std::string_view line);

// Cuts one line (without its line end) into a row and appends it to the sink: the first character is the
// state image index (a digit 0..9), the second is skipped, then time, kind and action up to the next "?" each
// (empty when none is left), the rest is the name. An empty line or a first character that is not a digit
// raises ConvertError("'<first character>' is not a valid integer value") and appends nothing.
void parseLogLine(std::string_view line, RowSink& rows);

}  // namespace tarvex
