#include "records/event_recorder.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "records/daily_log.h"
#include "records/fixed_texts.h"
#include "records/log_line.h"

namespace tarvex {

namespace {

struct ActionEntry {
    std::string_view name;
    int stateIndex;
    FixedText text;
};

constexpr ActionEntry kActions[] = {
    {EventRecorder::kAdded, 0, {"新建", "\xD0\xC2\xBD\xA8"}},
    {EventRecorder::kDeleted, 1, {"删除", "\xC9\xBE\xB3\xFD"}},
    {EventRecorder::kModified, 2, {"修改", "\xD0\xDE\xB8\xC4"}},
    {EventRecorder::kRenameOld, 3, {"更名", "\xB8\xFC\xC3\xFB"}},
    {EventRecorder::kRenameNew, 4, {"更名为", "\xB8\xFC\xC3\xFB\xCE\xAA"}},
};

// In the system code page where it has these characters. Elsewhere (a Western code page) each would become
// "?", the log line's separator, and every line written would read back wrongly: the code page 936 bytes are
// written instead, as the program holds them.
std::string systemText(const FixedText& text) {
    std::string converted = utf8ToAnsi(text.utf8);
    if (converted.find('?') != std::string::npos) {
        return std::string(text.gbk);
    }
    return converted;
}

bool sameSecond(const LocalDateTime& a, const LocalDateTime& b) {
    return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
           a.month == b.month && a.year == b.year;
}

}  // namespace

EventRecorder::EventRecorder(std::string appDir, const bool& autoSave)
    : FAppDir(std::move(appDir)), FAutoSave(autoSave) {
    for (std::size_t i = 0; i < std::size(kActions); ++i) {
        actionTexts_[i] = systemText(kActions[i].text);
    }
    fileText_ = systemText(kFileText);
    directoryText_ = systemText(kDirectoryText);
    lostText_ = systemText(kChangesLostText);
    resumedText_ = systemText(kWatchResumedText);
}

namespace {

std::string mendedName(std::string_view name) {
    std::string shown(name);
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return c == '\r' || c == '\n'; }, '?');
    return shown;
}

}  // namespace

EventRecorder::ReadyRow EventRecorder::readyRow(std::uint32_t action, std::string_view name, bool isDir,
                                                std::string time) const {
    ReadyRow row;
    if (action >= 1 && action <= std::size(kActions)) {
        row.stateIndex = kActions[action - 1].stateIndex;
        row.action = actionTexts_[action - 1];
    }
    row.time = std::move(time);
    row.kind = isDir ? directoryText_ : fileText_;
    row.name = mendedName(name);
    return row;
}

EventRecorder::ReadyRow EventRecorder::readyNotice(bool resumed, std::string_view name,
                                                   std::string time) const {
    ReadyRow row;
    row.stateIndex = kNoticeStateIndex;
    row.time = std::move(time);
    row.kind = directoryText_;
    row.action = resumed ? resumedText_ : lostText_;
    row.name = mendedName(name);
    row.notice = true;
    return row;
}

void EventRecorder::RecordRows(RowSink& list, const std::vector<ReadyRow>& rows) {
    if (rows.empty()) {
        return;
    }
    const bool autoSave = FAutoSave;
    if (autoSave) {
        // One daily log for the pass: the one of this moment, also what the filter below leaves out.
        FLogFileName = dailyLogPath(FAppDir, clock());
    }
    std::string lines;
    for (const ReadyRow& row : rows) {
        // Changes to the current daily log (and to anything whose path merely extends it) would feed
        // themselves.
        if (!row.notice && !FLogFileName.empty() &&
            pathStartsWith(joinPath(watchDir, row.name), FLogFileName)) {
            continue;
        }
        list.appendRow(row.stateIndex, row.time, row.kind, row.action, row.name);
        if (autoSave) {
            lines += formatLogLine(row.stateIndex, row.time, row.kind, row.action, row.name);
        }
    }
    if (!lines.empty()) {
        appendLinesToDailyLog(FAppDir, FLogFileName, lines);
    }
}

const std::string& EventRecorder::cachedTimeText(const LocalDateTime& t) {
    if (!timeTextValid_ || !sameSecond(t, timeOfText_)) {
        timeText_ = timeText(t);
        timeOfText_ = t;
        timeTextValid_ = true;
    }
    return timeText_;
}

void EventRecorder::RecordChange(RowSink& list, std::string_view actionName, std::string_view name) {
    record(list, actionName, name, std::nullopt, false);
}

void EventRecorder::RecordChange(RowSink& list, std::string_view actionName, std::string_view name,
                                 bool reportedDir) {
    const bool gone = actionName == kDeleted || actionName == kRenameOld;
    record(list, actionName, name, reportedDir, gone);
}

void EventRecorder::RecordNotice(RowSink& list, int stateIndex, const FixedText& action,
                                 std::string_view name) {
    const LocalDateTime now = clock();
    const std::string kind = systemText(kDirectoryText);
    const std::string actionText = systemText(action);
    const std::string time = timeText(now);
    std::string shownName(name);
    std::replace_if(
        shownName.begin(), shownName.end(), [](char c) { return c == '\r' || c == '\n'; }, '?');
    list.appendRow(stateIndex, time, kind, actionText, shownName);
    if (FAutoSave) {
        appendToDailyLog(FAppDir, FLogFileName, clock(), stateIndex, kind, time, actionText, shownName);
    }
}

void EventRecorder::record(RowSink& list, std::string_view actionName, std::string_view name,
                           std::optional<bool> reportedDir, bool gone) {
    // One full path for both the log filter and the kind test: the real name, before any mending.
    const std::string fullPath = joinPath(watchDir, name);
    // Changes to the current daily log (and to anything whose path merely extends it) would feed themselves.
    // The watched folder's text may spell the program's folder in another case, which names the same log on
    // Windows.
    if (!FLogFileName.empty() && pathStartsWith(fullPath, FLogFileName)) {
        return;
    }

    int stateIndex = -1;
    std::string_view actionText = actionName;
    for (std::size_t i = 0; i < std::size(kActions); ++i) {
        if (actionName == kActions[i].name) {
            stateIndex = kActions[i].stateIndex;
            actionText = actionTexts_[i];
            break;
        }
    }
    const LocalDateTime now = clock();
    bool isFile = false;
    if (gone && reportedDir) {
        isFile = !*reportedDir;
    } else {
        switch (entryKind(fullPath)) {
            case EntryKind::kOther:
                isFile = true;
                break;
            case EntryKind::kDirectory:
                break;
            case EntryKind::kMissing:
                isFile = reportedDir && !*reportedDir;
                break;
        }
    }
    const std::string_view kind = isFile ? fileText_ : directoryText_;
    const std::string& time = cachedTimeText(now);
    // A line break inside a name would split its log line in two.
    std::string mended;
    std::string_view shownName = name;
    if (name.find_first_of("\r\n") != std::string_view::npos) {
        mended.assign(name);
        std::replace_if(
            mended.begin(), mended.end(), [](char c) { return c == '\r' || c == '\n'; }, '?');
        shownName = mended;
    }

    list.appendRow(stateIndex, time, kind, actionText, shownName);
    if (FAutoSave) {
        appendToDailyLog(FAppDir, FLogFileName, clock(), stateIndex, kind, time, actionText, shownName);
    }
}

}  // namespace tarvex
