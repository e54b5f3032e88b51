#include "records/event_recorder.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "records/daily_log.h"

namespace tarvex {

namespace {

struct ActionEntry {
    std::string_view name;
    int stateIndex;
    std::string_view text;  // UTF-8
};

constexpr ActionEntry kActions[] = {
    {EventRecorder::kAdded, 0, "新建"},       {EventRecorder::kDeleted, 1, "删除"},
    {EventRecorder::kModified, 2, "修改"},    {EventRecorder::kRenameOld, 3, "更名"},
    {EventRecorder::kRenameNew, 4, "更名为"},
};

}  // namespace

void EventRecorder::RecordChange(RowSink& list, std::string_view actionName, std::string_view name) {
    // One full path for both the log filter and the kind test: the real name, before any mending.
    const std::string fullPath = joinPath(watchDir, name);
    // Changes to the current daily log (and to anything whose path merely extends it) would feed themselves.
    // The watched folder's text may spell the program's folder in another case, which names the same log on
    // Windows.
    if (!FLogFileName.empty() && pathStartsWith(fullPath, FLogFileName)) {
        return;
    }

    int stateIndex = -1;
    std::string actionText(actionName);
    for (const ActionEntry& entry : kActions) {
        if (actionName == entry.name) {
            stateIndex = entry.stateIndex;
            actionText = utf8ToAnsi(entry.text);
            break;
        }
    }
    const LocalDateTime now = clock();
    const std::string kind = utf8ToAnsi(isExistingNonDirectory(fullPath) ? "文件" : "目录");
    const std::string time = timeText(now);
    // A line break inside a name would split its log line in two.
    std::string shownName(name);
    std::replace_if(
        shownName.begin(), shownName.end(), [](char c) { return c == '\r' || c == '\n'; }, '?');

    list.appendRow(stateIndex, time, kind, actionText, shownName);
    if (FAutoSave) {
        appendToDailyLog(FAppDir, FLogFileName, clock(), stateIndex, kind, time, actionText, shownName);
    }
}

}  // namespace tarvex
