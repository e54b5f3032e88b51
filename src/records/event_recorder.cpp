#include "records/event_recorder.h"

#include <optional>
#include <utility>

#include "platform/errors.h"
#include "platform/host_name.h"
#include "platform/paths.h"
#include "records/daily_log.h"
#include "records/json_lines.h"
#include "records/name_text.h"

namespace tarvex {

EventRecorder::EventRecorder(RecorderConfig config) : config_(std::move(config)) {
    placeJsonLines();
}

void EventRecorder::setWatchDir(std::string dir) {
    config_.watchDir = std::move(dir);
    placeJsonLines();
    seq_ = 0;
}

void EventRecorder::placeJsonLines() {
    place_ = jsonWatchPlace(hostName(), systemNameOf(config_.watchDir));
}

bool EventRecorder::feedsItself(const Row& row) const {
    // Changes to the current daily log or JSON Lines file (and to anything whose path merely extends them).
    // The watched folder's text may spell the program's folder in another case, which names the same file on
    // Windows.
    if (logFileName_.empty() && jsonFileName_.empty()) {
        return false;
    }
    const std::string fullPath = joinPath(config_.watchDir, row.name);
    return (!logFileName_.empty() && pathStartsWith(fullPath, logFileName_)) ||
           (!jsonFileName_.empty() && pathStartsWith(fullPath, jsonFileName_));
}

void EventRecorder::RecordRows(RowSink& list, const std::vector<Row>& rows) {
    if (rows.empty()) {
        return;
    }
    const bool dailyLog = config_.dailyLog;
    const bool jsonLines = config_.jsonLines;
    LocalDateTime now{};
    if (dailyLog || jsonLines) {
        // One daily log (and JSON Lines file) for the pass: the one of this moment, also what the filter
        // below leaves out.
        now = clock_();
        if (dailyLog) {
            logFileName_ = dailyLogPath(config_.logHome, now);
        }
        if (jsonLines) {
            jsonFileName_ = jsonLinesPath(config_.logHome, now);
        }
    }
    // The batch's lines, in buffers kept from batch to batch: a busy watch writes batches of thousands of
    // rows, and memory taken and given back for each of them would cost more than making the lines.
    std::string& lines = lines_;
    std::string& json = json_;
    lines.clear();
    json.clear();
    const auto kept = [this](const Row& row) { return row.notice() || !feedsItself(row); };
    std::uint64_t renameTo = 0;  // the number the row after a rename's first half shares with it
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (!kept(row)) {
            renameTo = 0;
            continue;
        }
        JsonRowIds ids{++seq_, 0};
        if (row.action == RowAction::kRenamedTo) {
            ids.renameId = renameTo;
        }
        renameTo = 0;
        // The sources hand the two halves of a rename over together, the first right before the second.
        if (row.action == RowAction::kRenamedFrom && i + 1 < rows.size() &&
            rows[i + 1].action == RowAction::kRenamedTo && kept(rows[i + 1])) {
            ids.renameId = renameTo = ++renames_;
        }
        appendRow(list, row);
        // A change row's maker, when the helper named it before the row came.
        const bool change = isReportedChange(row.action);
        watch::Maker maker;
        bool named = false;
        if (who_ && change) {
            named = who_->rowAdded(row, maker);
        }
        if (dailyLog) {
            appendLogLine(lines, row);
        }
        if (jsonLines) {
            if (who_) {
                who_->holdJson(openJsonLine(row, place_, ids), maker, change && !named);
            } else {
                json += formatJsonLine(row, place_, ids);
            }
        }
    }
    if (who_ && jsonLines) {
        json += who_->dueJsonLines();
    }
    std::optional<InOutError> failure;
    if (!lines.empty()) {
        try {
            appendToDailyLog(config_.logHome, logFileName_, now, lines);
        } catch (const InOutError& e) {
            failure = e;
        }
    }
    if (!json.empty()) {
        try {
            appendToJsonLines(config_.logHome, jsonFileName_, now, json);
        } catch (const InOutError& e) {
            failure = failure ? failure : e;
        }
    }
    if (failure) {
        throw *failure;
    }
}

void EventRecorder::WriteHeldJson(bool all) {
    if (!who_ || !who_->holding()) {
        return;
    }
    const std::string json = who_->dueJsonLines(all);
    if (!json.empty()) {
        appendToJsonLines(config_.logHome, jsonFileName_, clock_(), json);
    }
}

}  // namespace tarvex
