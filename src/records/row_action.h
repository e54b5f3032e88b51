#pragma once

#include <cstdint>

#include "records/fixed_texts.h"
#include "watch/change.h"

namespace tarvex {

// What a row says happened: the five changes a system reports and the watch's own three.
enum class RowAction : std::uint8_t {
    kAdded,
    kDeleted,
    kModified,
    kRenamedFrom,
    kRenamedTo,
    kChangesLost,
    kWatchResumed,
    kPolled,
    kOther,  // an action code no table knows: no picture, no text
};

// One action as every sink shows it. The window shows `text.utf8` translated into its language (the Chinese
// text is the translation's source), so a UI text per language is looked up by the action, never stored
// here; what goes to files never depends on the language.
struct RowActionInfo {
    FixedText text;         // the daily log's action text (made in the system code page once)
    std::string_view word;  // the JSON Lines' "action"
    int stateIndex;         // the state picture, -1 for none
};

// The one table of actions.
const RowActionInfo& rowActionInfo(RowAction action);
RowAction rowAction(watch::ChangeAction action);

inline constexpr int kRowActionCount = static_cast<int>(RowAction::kOther) + 1;

// A row of the watch's own (changes missed, watching resumed, a folder polled): it names no file.
constexpr bool isNotice(RowAction action) {
    return action == RowAction::kChangesLost || action == RowAction::kWatchResumed ||
           action == RowAction::kPolled;
}
// A change the system reported (codes 1..5), the rows whose makers are named.
constexpr bool isReportedChange(RowAction action) {
    return action <= RowAction::kRenamedTo;
}

}  // namespace tarvex
