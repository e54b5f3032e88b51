#include "records/event_recorder.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "records/daily_log.h"
#include "records/day_file.h"
#include "records/fixed_texts.h"
#include "records/json_lines.h"
#include "records/log_line.h"

namespace tarvex {

namespace {

struct ActionEntry {
    std::string_view name;
    int stateIndex;
    FixedText text;
    std::string_view word;  // the action in the JSON Lines
};

constexpr ActionEntry kActions[] = {
    {EventRecorder::kAdded, 0, {"新建", "\xD0\xC2\xBD\xA8"}, "added"},
    {EventRecorder::kDeleted, 1, {"删除", "\xC9\xBE\xB3\xFD"}, "deleted"},
    {EventRecorder::kModified, 2, {"修改", "\xD0\xDE\xB8\xC4"}, "modified"},
    {EventRecorder::kRenameOld, 3, {"更名", "\xB8\xFC\xC3\xFB"}, "renamed_from"},
    {EventRecorder::kRenameNew, 4, {"更名为", "\xB8\xFC\xC3\xFB\xCE\xAA"}, "renamed_to"},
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
    polledText_ = systemText(kPolledText);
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
    row.isDir = isDir;
    row.word = action >= 1 && action <= std::size(kActions) ? kActions[action - 1].word : "other";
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
    row.isDir = true;
    row.word = resumed ? "watch_resumed" : "changes_lost";
    return row;
}

EventRecorder::ReadyRow EventRecorder::readyPolled(std::string_view name, std::string time) const {
    ReadyRow row = readyNotice(false, name, std::move(time));
    row.stateIndex = kPolledStateIndex;
    row.action = polledText_;
    row.word = "polled";
    return row;
}

void EventRecorder::RecordRows(RowSink& list, const std::vector<ReadyRow>& rows) {
    if (rows.empty()) {
        return;
    }
    const bool autoSave = FAutoSave;
    const bool jsonLines = FJsonLines && *FJsonLines;
    LocalDateTime now{};
    if (autoSave || jsonLines) {
        // One daily log (and JSON Lines file) for the pass: the one of this moment, also what the filter
        // below leaves out.
        now = clock();
        if (autoSave) {
            FLogFileName = dailyLogPath(FAppDir, now);
        }
        if (jsonLines) {
            FJsonFileName = jsonLinesPath(FAppDir, now);
        }
    }
    std::string lines;
    std::string json;
    for (const ReadyRow& row : rows) {
        // Changes to the current daily log or JSON Lines file (and to anything whose path merely extends
        // them) would feed themselves.
        if (!row.notice) {
            const std::string fullPath = joinPath(watchDir, row.name);
            if ((!FLogFileName.empty() && pathStartsWith(fullPath, FLogFileName)) ||
                (!FJsonFileName.empty() && pathStartsWith(fullPath, FJsonFileName))) {
                continue;
            }
        }
        list.appendRow(row.stateIndex, row.time, row.kind, row.action, row.name);
        // A change row's maker, when the helper named it before the row came.
        const bool change = !row.notice && row.stateIndex >= 0 && row.stateIndex < 5;
        watch::Maker maker;
        bool named = false;
        if (FWho && change) {
            named = FWho->rowAdded(row.name, static_cast<std::uint32_t>(row.stateIndex) + 1, maker);
        }
        if (autoSave) {
            lines += formatLogLine(row.stateIndex, row.time, row.kind, row.action, row.name);
        }
        if (jsonLines) {
            const std::size_t action = row.stateIndex >= 0 && row.stateIndex < 5 && !row.notice
                                           ? static_cast<std::size_t>(row.stateIndex)
                                           : std::size(kActions);
            JsonRow j;
            j.time = row.at;
            j.directory = row.isDir;
            j.action = row.word;
            j.kindText = row.isDir ? kDirectoryText.utf8 : kFileText.utf8;
            j.actionText =
                !row.notice ? (action < std::size(kActions) ? kActions[action].text.utf8 : std::string_view())
                : row.word == "watch_resumed" ? kWatchResumedText.utf8
                : row.word == "polled"        ? kPolledText.utf8
                                              : kChangesLostText.utf8;
            j.name = row.name;
            j.reason = row.reason;
            j.count = row.lost;
            if (FWho) {
                FWho->holdJson(j, maker, change && !named);
            } else {
                json += formatJsonLine(j);
            }
        }
    }
    if (FWho && jsonLines) {
        json += FWho->dueJsonLines();
    }
    std::optional<InOutError> failure;
    if (!lines.empty()) {
        try {
            appendToDayFile(FAppDir, FLogFileName, lines);
        } catch (const InOutError& e) {
            failure = e;
        }
    }
    if (!json.empty()) {
        try {
            appendToJsonLines(FAppDir, FJsonFileName, now, json);
        } catch (const InOutError& e) {
            failure = failure ? failure : e;
        }
    }
    if (failure) {
        throw *failure;
    }
}

void EventRecorder::WriteHeldJson(bool all) {
    if (!FWho || !FWho->holding()) {
        return;
    }
    const std::string json = FWho->dueJsonLines(all);
    if (!json.empty()) {
        appendToJsonLines(FAppDir, FJsonFileName, clock(), json);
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

void EventRecorder::writeLogs(int stateIndex, std::string_view kind, std::string_view time,
                              std::string_view actionText, std::string_view name, const JsonRow& json) {
    const bool jsonLines = FJsonLines && *FJsonLines;
    if (!FAutoSave && !jsonLines) {
        return;
    }
    const LocalDateTime now = clock();
    std::optional<InOutError> failure;
    if (FAutoSave) {
        try {
            appendToDailyLog(FAppDir, FLogFileName, now, stateIndex, kind, time, actionText, name);
        } catch (const InOutError& e) {
            failure = e;
        }
    }
    if (jsonLines) {
        try {
            appendToJsonLines(FAppDir, FJsonFileName, now, formatJsonLine(json));
        } catch (const InOutError& e) {
            failure = failure ? failure : e;
        }
    }
    if (failure) {
        throw *failure;
    }
}

void EventRecorder::RecordNotice(RowSink& list, int stateIndex, const FixedText& action,
                                 std::string_view name, std::string_view reason, std::uint64_t lost) {
    const LocalDateTime now = clock();
    const std::string kind = systemText(kDirectoryText);
    const std::string actionText = systemText(action);
    const std::string time = timeText(now);
    std::string shownName(name);
    std::replace_if(
        shownName.begin(), shownName.end(), [](char c) { return c == '\r' || c == '\n'; }, '?');
    list.appendRow(stateIndex, time, kind, actionText, shownName);
    JsonRow json;
    json.time = now;
    json.directory = true;
    json.action = action.utf8 == kWatchResumedText.utf8 ? "watch_resumed" : "changes_lost";
    json.kindText = kDirectoryText.utf8;
    json.actionText = action.utf8;
    json.name = shownName;
    json.reason = reason;
    json.count = lost;
    writeLogs(stateIndex, kind, time, actionText, shownName, json);
}

void EventRecorder::record(RowSink& list, std::string_view actionName, std::string_view name,
                           std::optional<bool> reportedDir, bool gone) {
    // One full path for both the log filter and the kind test: the real name, before any mending.
    const std::string fullPath = joinPath(watchDir, name);
    // Changes to the current daily log (and to anything whose path merely extends it) would feed themselves.
    // The watched folder's text may spell the program's folder in another case, which names the same log on
    // Windows.
    if ((!FLogFileName.empty() && pathStartsWith(fullPath, FLogFileName)) ||
        (!FJsonFileName.empty() && pathStartsWith(fullPath, FJsonFileName))) {
        return;
    }

    int stateIndex = -1;
    std::string_view actionText = actionName;
    const ActionEntry* entry = nullptr;
    for (std::size_t i = 0; i < std::size(kActions); ++i) {
        if (actionName == kActions[i].name) {
            entry = &kActions[i];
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
    JsonRow json;
    json.time = now;
    json.directory = !isFile;
    json.action = entry ? entry->word : "other";
    json.kindText = isFile ? kFileText.utf8 : kDirectoryText.utf8;
    json.actionText = entry ? entry->text.utf8 : actionText;
    json.name = shownName;
    writeLogs(stateIndex, kind, time, actionText, shownName, json);
}

}  // namespace tarvex
