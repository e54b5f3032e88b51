#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"
#include "records/fixed_texts.h"
#include "records/json_lines.h"
#include "records/row_store.h"
#include "records/who_rows.h"

namespace tarvex {

// Turns one change (an action name and a name relative to the watched directory) into one event row, and with
// autosave on into one daily log line. Holds the window's recording fields; the autosave setting it reads
// where the settings keep it, so that a change of the setting counts from the next change recorded.
class EventRecorder {
public:
    // `autoSave` must outlive the recorder. The fixed texts are made here, in the code page of this moment.
    EventRecorder(std::string appDir, const bool& autoSave);

    // The five action names of change records, for codes 1..5.
    static constexpr std::string_view kAdded = "ADDED";
    static constexpr std::string_view kDeleted = "DELETED";
    static constexpr std::string_view kModified = "MODIFIED";
    static constexpr std::string_view kRenameOld = "RENAME...";
    static constexpr std::string_view kRenameNew = "RENAMED";

    // Adds the row to `list` (unless the full path falls under the current daily log) and, with autosave on,
    // appends the daily log line. A daily log failure raises InOutError after the row is in the list. CR and
    // LF in the name are replaced by "?" so a name can never split a log line.
    void RecordChange(RowSink& list, std::string_view actionName, std::string_view name);
    // The same with the kind the system reported for the entry: a removal and an old name keep it (the entry
    // is gone, so testing it would say "目录" for every file); other changes test the entry as it is now, and
    // keep the reported kind when it is already gone again (made and renamed before its row was recorded).
    void RecordChange(RowSink& list, std::string_view actionName, std::string_view name, bool reportedDir);
    // A row of the watch's own (changes missed, watching resumed): kind "目录", the given state image,
    // action text and name (the directory concerned and what happened), logged like any change. The log
    // filter does not apply: the row names no file.
    // `reason` and `lost` are the loss's facts for the JSON Lines (a stable English word, a count or 0).
    void RecordNotice(RowSink& list, int stateIndex, const FixedText& action, std::string_view name,
                      std::string_view reason = {}, std::uint64_t lost = 0);

    // One row made ready off the main thread (the watch's wait thread): its state image and four texts.
    struct ReadyRow {
        int stateIndex = -1;
        std::string time;
        std::string_view kind;    // one of the recorder's texts
        std::string_view action;  // one of the recorder's texts
        std::string name;         // CR and LF replaced by "?"
        bool notice = false;      // a row of the watch's own: names no file, so the log filter passes it
        // For the JSON Lines: the clock reading of the row's time, the kind, the action as a stable word, and
        // for a loss its reason (a stable word) and count.
        LocalDateTime at{};
        bool isDir = false;
        std::string_view word;
        std::string_view reason;
        std::uint64_t lost = 0;
    };
    // The row of a change (action code 1..5) whose kind the system reported: no system call. Safe on another
    // thread than RecordRows' as long as the texts and the settings are not changed meanwhile.
    ReadyRow readyRow(std::uint32_t action, std::string_view name, bool isDir, std::string time) const;
    // The row of a loss (resumed false) or of a resumed watch, named as `name` says.
    ReadyRow readyNotice(bool resumed, std::string_view name, std::string time) const;
    // The row that says a folder is polled: its own picture and action text.
    ReadyRow readyPolled(std::string_view name, std::string time) const;
    // Main thread: appends the rows to `list` in order, leaving out a change whose full path falls under the
    // current daily log, and with autosave on appends their lines to the daily log of this moment in one
    // write (whole or not at all); with JSON Lines on, their JSON lines likewise (the JSON Lines file's own
    // changes are left out too). A log failure raises InOutError after every row is in the list and both
    // logs were tried.
    void RecordRows(RowSink& list, const std::vector<ReadyRow>& rows);

    std::string FAppDir;  // the folder of the Log folder, with a trailing separator (set before a watch)
    std::string FLogFileName;   // path of the daily log most recently written; empty until then
    const bool& FAutoSave;      // the autosave setting
    std::string watchDir;       // the text of the directory box, kept up to date by the window
    // The JSON Lines setting, when there is one: each row also goes to Log/yyyyMMdd.jsonl, for log shippers.
    const bool* FJsonLines = nullptr;
    std::string FJsonFileName;  // path of the JSON Lines file most recently written; empty until then
    // With the attribution helper on: names the rows' makers; JSON lines wait for them (see WhoRows). The
    // daily log never shows makers: its format stays as it is.
    WhoRows* FWho = nullptr;
    // Writes the held JSON lines whose time has come (`all`: every one, at the end of a watch); the owner
    // calls it while FWho->holding(). A failure raises InOutError.
    void WriteHeldJson(bool all = false);

    // The clock (one reading for the row's time, another for the daily log's file name); tests replace it.
    std::function<LocalDateTime()> clock = nowLocal;
    // The time text; tests replace it with fixed formats.
    std::function<std::string(const LocalDateTime&)> timeText = [](const LocalDateTime& t) {
        return dateTimeToStr(t);
    };

private:
    // The time text of the most recent reading: changes come by thousands per second, the text changes once.
    const std::string& cachedTimeText(const LocalDateTime& t);

    std::string actionTexts_[5];  // the action texts of the five action names, in the system code page
    std::string fileText_;        // "文件"
    std::string directoryText_;   // "目录"
    std::string lostText_;        // "遗漏变化"
    std::string resumedText_;     // "恢复监视"
    std::string polledText_;      // "轮询"
    LocalDateTime timeOfText_;
    std::string timeText_;
    bool timeTextValid_ = false;

    // The row's daily log line (with autosave) and JSON line (when chosen): both are tried, a failure of
    // either raises InOutError afterwards.
    void writeLogs(int stateIndex, std::string_view kind, std::string_view time, std::string_view actionText,
                   std::string_view name, const JsonRow& json);
    void record(RowSink& list, std::string_view actionName, std::string_view name,
                std::optional<bool> reportedDir, bool gone);
};

}  // namespace tarvex
