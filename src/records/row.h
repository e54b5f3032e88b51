#pragma once

#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "records/row_action.h"
#include "records/row_store.h"
#include "watch/change.h"

namespace tarvex {

// The display texts that do not depend on the change, in the system code page of the moment they were made:
// the two kinds and each action's text.
class RowTexts {
public:
    RowTexts();

    std::string_view kind(bool directory) const { return directory ? directory_ : file_; }
    std::string_view action(RowAction action) const { return actions_[static_cast<int>(action)]; }

private:
    std::string file_;
    std::string directory_;
    std::string actions_[kRowActionCount];
};

// One event row, as every sink takes it: the change as the system reported it, the clock reading, and the
// texts the list and the daily log show, made once. The views and `change` live as long as the batch (the
// recorder's texts and time texts, the session's changes); a sink that keeps a row longer keeps what it
// needs of it.
struct Row {
    const watch::Change* change = nullptr;
    RowAction action = RowAction::kOther;
    bool directory = false;  // the kind as the system reported it; a row of the watch's own is a directory's
    LocalDateTime at{};
    std::string_view time;        // the time text of `at`
    std::string_view kind;        // "文件" or "目录", in the code page
    std::string_view actionText;  // the action's text, in the code page
    // The name as the list and the daily log show it: in the code page, CR and LF as "?". For a row of the
    // watch's own: the directory concerned and, in brackets, what happened.
    std::string name;
    // A row of the watch's own: what happened, in UTF-8 (without the directory); else empty.
    std::string words;

    int stateIndex() const { return rowActionInfo(action).stateIndex; }
    bool notice() const { return isNotice(action); }
};

// The row of `change` at the clock reading `at`, shown with the time text `time`. No system call but the
// code page conversions: safe on the wait thread.
Row makeRow(const watch::Change& change, const LocalDateTime& at, std::string_view time,
            const RowTexts& texts);

// What a row of the watch's own says happened, in UTF-8: "程序的变化队列已满, 丢失 40 个变化", with the
// system's message for a failed read.
std::string noticeWords(const watch::Change& notice);

// The list's row: appends the row's picture and four texts to the sink.
void appendRow(RowSink& list, const Row& row);

}  // namespace tarvex
