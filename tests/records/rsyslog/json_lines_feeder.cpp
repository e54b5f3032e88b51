// Writes event rows through the recorder with JSON Lines on, as the program does: the rsyslog chain test's
// source. usage: json_lines_feeder <program folder with a trailing separator> <rows>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "records/event_recorder.h"
#include "records/fixed_texts.h"
#include "records/row_store.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <program folder/> <rows>\n", argv[0]);
        return 2;
    }
    const bool autoSave = true;
    const bool jsonLines = true;
    tarvex::EventRecorder recorder(argv[1], autoSave);
    recorder.FJsonLines = &jsonLines;
    recorder.watchDir = "/nonexistent-watched-folder";
    tarvex::RowStore rows;
    const long count = std::strtol(argv[2], nullptr, 10);
    // Names a shipper must carry unchanged: quotes and backslashes, Chinese, bytes that are not UTF-8.
    const char* odd[] = {"say \"hi\"\\there.txt", "报告.txt", "caf\xE9.txt", "tab\there"};
    const char* actions[] = {"ADDED", "MODIFIED", "RENAME...", "RENAMED", "DELETED"};
    for (long i = 0; i < count; ++i) {
        if (i % 1000 == 999) {
            recorder.RecordNotice(rows, tarvex::kNoticeStateIndex, tarvex::kChangesLostText, "sub (lost)",
                                  "overflow", static_cast<std::uint64_t>(i));
            continue;
        }
        const std::string name = i % 100 < 4 ? std::to_string(i) + odd[i % 100] : "file-" + std::to_string(i);
        recorder.RecordChange(rows, actions[i % 5], name, false);
    }
    return 0;
}
