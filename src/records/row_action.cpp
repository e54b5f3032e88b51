/*
 * Holds the one table of actions, indexed by RowAction, and maps the watch's action codes onto it.
 */
#include "records/row_action.h"

namespace tarvex {

namespace {

// Entries follow RowAction's order, since rowActionInfo indexes by the enum's value: each holds
// the action's text pair, its JSON Lines word and its state picture.
constexpr RowActionInfo kActions[kRowActionCount] = {
    {{"新建", "\xD0\xC2\xBD\xA8"}, "added", 0},
    {{"删除", "\xC9\xBE\xB3\xFD"}, "deleted", 1},
    {{"修改", "\xD0\xDE\xB8\xC4"}, "modified", 2},
    {{"更名", "\xB8\xFC\xC3\xFB"}, "renamed_from", 3},
    {{"更名为", "\xB8\xFC\xC3\xFB\xCE\xAA"}, "renamed_to", 4},
    {kChangesLostText, "changes_lost", kNoticeStateIndex},
    {kWatchResumedText, "watch_resumed", kNoticeStateIndex},
    {kPolledText, "polled", kPolledStateIndex},
    {{"", ""}, "other", -1},
};

}  // namespace

const RowActionInfo& rowActionInfo(RowAction action) {
    return kActions[static_cast<int>(action)];
}

RowAction rowAction(watch::ChangeAction action) {
    switch (action) {
        case watch::kActionAdded:
            return RowAction::kAdded;
        case watch::kActionRemoved:
            return RowAction::kDeleted;
        case watch::kActionModified:
            return RowAction::kModified;
        case watch::kActionRenamedOldName:
            return RowAction::kRenamedFrom;
        case watch::kActionRenamedNewName:
            return RowAction::kRenamedTo;
        case watch::kActionChangesLost:
            return RowAction::kChangesLost;
        case watch::kActionWatchResumed:
            return RowAction::kWatchResumed;
        case watch::kActionPolled:
            return RowAction::kPolled;
    }
    // An unlisted code becomes kOther, whose entry has empty texts and state index -1.
    return RowAction::kOther;
}

}  // namespace tarvex
