/*
 * Writes and reads the daily log's line form: a state index, then four texts each after a '?',
 * then CR LF. cutLogLine returns views into the line it was given, so that line must outlive the
 * fields and any row appended from them.
 */
#include "records/log_line.h"

#include "platform/errors.h"

namespace tarvex {

void appendLogLine(std::string& out, int stateIndex, std::string_view time, std::string_view kind,
                   std::string_view action, std::string_view name) {
    out += std::to_string(stateIndex);
    for (std::string_view field : {time, kind, action, name}) {
        out += '?';
        out.append(field);
    }
    out += "\r\n";
}

std::string formatLogLine(int stateIndex, std::string_view time, std::string_view kind,
                          std::string_view action, std::string_view name) {
    std::string line;
    // A size hint only: one digit, four separators and CR LF take seven bytes; a longer index just
    // makes the string grow.
    line.reserve(time.size() + kind.size() + action.size() + name.size() + 8);
    appendLogLine(line, stateIndex, time, kind, action, name);
    return line;
}

LogLineFields cutLogLine(std::string_view line) {
    if (line.empty() || line[0] < '0' || line[0] > '9') {
        throw ConvertError(std::string(line.substr(0, 1)));
    }
    LogLineFields f;
    f.stateIndex = line[0] - '0';
    // The second character is passed over unseen: in a written line it is the first separator.
    std::string_view rest = line.size() > 2 ? line.substr(2) : std::string_view();
    for (int i = 0; i < 3; ++i) {
        const std::size_t p = rest.find('?');
        if (p == std::string_view::npos) {
            continue;  // no separator left: the field stays empty and the rest stays whole
        }
        // Example: "2?t?k?a?x?y" gives time "t", kind "k", action "a" and name "x?y", since only
        // three separators are cut.
        f.texts[i] = rest.substr(0, p);
        rest.remove_prefix(p + 1);
    }
    f.texts[kNameText] = rest;
    return f;
}

void parseLogLine(std::string_view line, RowSink& rows) {
    const LogLineFields f = cutLogLine(line);
    rows.appendRow(f.stateIndex, f.texts[kTimeText], f.texts[kKindText], f.texts[kActionText],
                   f.texts[kNameText]);
}

}  // namespace tarvex
