// Writes event rows through the recorder with JSON Lines on, as the program does: batches of typed changes
// made ready and recorded. The rsyslog chain test's source. usage: json_lines_feeder <program folder with a
// trailing separator> <rows>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/event_recorder.h"
#include "records/event_recorder_watch.h"
#include "records/row_store.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <program folder/> <rows>\n", argv[0]);
        return 2;
    }
    tarvex::EventRecorder recorder({argv[1], "/nonexistent-watched-folder", true, true});
    tarvex::RowStore rows;
    tarvex::WatchRecorder host(recorder, rows, {});
    const long count = std::strtol(argv[2], nullptr, 10);
    // Names a shipper must carry unchanged: quotes and backslashes, Chinese, bytes that are not UTF-8.
    const char* odd[] = {"say \"hi\"\\there.txt", "报告.txt", "caf\xE9.txt", "tab\there"};
    const tarvex::watch::ChangeAction actions[] = {
        tarvex::watch::kActionAdded, tarvex::watch::kActionModified, tarvex::watch::kActionRenamedOldName,
        tarvex::watch::kActionRenamedNewName, tarvex::watch::kActionRemoved};
    std::vector<tarvex::watch::Change> batch;
    for (long i = 0; i < count; ++i) {
        if (i % 1000 == 999) {
            tarvex::watch::Change lost{tarvex::watch::kActionChangesLost, "sub", true,
                                       tarvex::watch::LossReason::kOverflow};
            lost.lost = static_cast<std::uint64_t>(i);
            batch.push_back(lost);
        } else {
            const std::string name =
                i % 100 < 4 ? std::to_string(i) + odd[i % 100] : "file-" + std::to_string(i);
            batch.push_back({actions[i % 5], name, false});
        }
        // A loss is the last change of its batch, as a session hands it over.
        if (batch.back().isNotice() || batch.size() == 256 || i + 1 == count) {
            host.PrepareChanges(batch);
            host.RecordChanges(batch);
            batch.clear();
        }
    }
    return 0;
}
