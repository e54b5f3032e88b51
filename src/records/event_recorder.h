#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "records/json_lines.h"
#include "records/row.h"
#include "records/row_store.h"
#include "records/who_rows.h"

namespace tarvex {

// What the recorder is told by its owner: where the Log folder is, what is watched, and which logs to write.
struct RecorderConfig {
    std::string logHome;     // the folder of the Log folder, with a trailing separator
    std::string watchDir;    // the watched directory, in the code page: the log filter joins row names to it
    bool dailyLog = true;    // autosave: each row also a line of Log/yyyyMMdd.log
    bool jsonLines = false;  // each row also a JSON line of Log/yyyyMMdd.jsonl, for log shippers
};

// Hands each typed row to every sink: the list, the daily log, JSON Lines and, with the attribution helper
// on, the who namer. Holds the texts the rows show (made once, in the code page of the moment it is made)
// and the clock the rows are read from.
class EventRecorder {
public:
    explicit EventRecorder(RecorderConfig config);

    // Each takes effect from the next batch recorded (main thread).
    void setDailyLog(bool on) { config_.dailyLog = on; }
    void setJsonLines(bool on) { config_.jsonLines = on; }
    // Before a watch starts: the watched folder. The rows' numbers ("seq" of the JSON lines) start again
    // from 1.
    void setWatchDir(std::string dir);
    // Before a watch starts: where the Log folder is.
    void setLogHome(std::string dir) { config_.logHome = std::move(dir); }
    // With the attribution helper on: names the rows' makers; JSON lines wait for them (see WhoRows); nullptr
    // when off. The daily log never shows makers: its format stays as it is.
    void setWho(WhoRows* who) { who_ = who; }
    const RecorderConfig& config() const { return config_; }

    // The daily log and the JSON Lines file most recently written (or chosen for a batch); empty until then.
    const std::string& dailyLogFileName() const { return logFileName_; }
    const std::string& jsonLinesFileName() const { return jsonFileName_; }

    // The texts rows are made with.
    const RowTexts& texts() const { return texts_; }
    // The clock (one reading for each row's time, another for the log files' names of a batch) and the time
    // text of a reading; tests replace them, before a watch starts: the watch reads them on its wait thread.
    void setClock(std::function<LocalDateTime()> clock) { clock_ = std::move(clock); }
    void setTimeText(std::function<std::string(const LocalDateTime&)> timeText) {
        timeText_ = std::move(timeText);
    }
    LocalDateTime now() const { return clock_(); }
    std::string timeText(const LocalDateTime& t) const { return timeText_(t); }

    // Main thread: appends the rows to `list` in order, leaving out a change whose full path falls under the
    // current daily log or JSON Lines file (they would feed themselves), and with the daily log on appends
    // their lines to the daily log of this moment in one write (whole or not at all); with JSON Lines on,
    // their JSON lines likewise. Each row recorded is numbered in the watch; a "renamed_from" row right
    // before a "renamed_to" row shares a number of the run with it. A log failure raises InOutError after
    // every row is in the list and both logs were tried.
    void RecordRows(RowSink& list, const std::vector<Row>& rows);
    // Writes the held JSON lines whose time has come (`all`: every one, at the end of a watch); the owner
    // calls it while the who namer holding(). A failure raises InOutError.
    void WriteHeldJson(bool all = false);

private:
    bool feedsItself(const Row& row) const;
    // Where the JSON lines' rows are seen, from the machine's name and the watched folder.
    void placeJsonLines();

    RecorderConfig config_;
    RowTexts texts_;
    WhoRows* who_ = nullptr;
    std::string logFileName_;
    std::string jsonFileName_;
    std::string lines_;  // a batch's daily log lines
    std::string json_;   // a batch's JSON lines
    JsonWatchPlace place_;
    std::uint64_t seq_ = 0;      // the rows recorded in this watch
    std::uint64_t renames_ = 0;  // the renames recorded in this run (their halves share a number)
    std::function<LocalDateTime()> clock_ = nowLocal;
    std::function<std::string(const LocalDateTime&)> timeText_ = [](const LocalDateTime& t) {
        return dateTimeToStr(t);
    };
};

}  // namespace tarvex
