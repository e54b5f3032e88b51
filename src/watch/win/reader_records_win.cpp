/*
 * Turns the records of one completion into Change values. Extended records already carry each
 * entry's kind. For classic records, the kind comes from the disk when the entry still exists, and
 * otherwise from a snapshot of kinds that each added, removed and renamed record updates. The
 * snapshot is scanned from disk only when it is not valid or the subtree flag has changed, and
 * forgetKinds forces the next refresh to scan again.
 */
#include "watch/win/reader_records_win.h"

#include <windows.h>

#include <optional>

#include "platform/codepage.h"
#include "platform/utf8_win.h"

namespace tarvex::watch {

namespace {

// The entry's kind as it is now; false when it is not there (or cannot be looked at).
bool isDirNow(const std::string& root, std::u16string_view name, bool& isDir) {
    // The root is converted from the code page to UTF-16, then joined to the record's relative
    // name with a backslash.
    const std::u16string wideRoot = ansiToWide(root);
    std::wstring full(wideRoot.begin(), wideRoot.end());
    full += L'\\';
    full.append(name.begin(), name.end());
    // A full path of MAX_PATH units or more gets the long-path prefix, unless it already begins
    // with two backslashes, as a UNC or prefixed path does.
    if (full.size() >= MAX_PATH && full.rfind(L"\\\\", 0) != 0) {
        full = L"\\\\?\\" + full;
    }
    const DWORD a = ::GetFileAttributesW(full.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    isDir = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

}  // namespace

void ReaderRecordsWin::parse(const std::uint8_t* buffer, std::uint32_t bytes, bool extended,
                             const std::string& root, std::deque<Change>& out) {
    // The member vector is cleared and reused, so its capacity carries over from one completion to
    // the next.
    records_.clear();
    parseNotifyRecords(buffer, bytes, extended, records_);
    // Local to one call, so a new-name record whose old name came in an earlier completion is
    // treated as an addition.
    std::string oldName;  // of a rename in the kind snapshot
    for (NotifyRecord& r : records_) {
        Change c;
        // Record actions are only 1..5, and they map directly onto ChangeAction values.
        c.action = static_cast<ChangeAction>(r.action);
        c.name = wideToUtf8(r.name);
        c.isDir = r.isDir;
        if (!extended) {
            classify(c, root, r.name, oldName);
        }
        out.push_back(std::move(c));
    }
}

void ReaderRecordsWin::refreshKinds(const std::string& root, bool subtree) {
    if (kindsValid_ && kindsSubtree_ == subtree) {
        return;
    }
    kinds_.scan(root, subtree);
    kindsValid_ = true;
    kindsSubtree_ = subtree;
}

void ReaderRecordsWin::classify(Change& p, const std::string& root, std::u16string_view wideName,
                                std::string& oldName) {
    const std::string& rel = p.name;
    const std::optional<EntryState> known = kinds_.find(rel);
    bool isDir = false;
    // A removed entry and the old name of a rename are no longer at that name, so the disk is not
    // asked. Their kind comes from the snapshot, and an entry the snapshot does not know counts as
    // a file.
    const bool exists =
        p.action != kActionRemoved && p.action != kActionRenamedOldName && isDirNow(root, wideName, isDir);
    p.isDir = exists ? isDir : (known && known->isDir);
    switch (p.action) {
        case kActionAdded:
            kinds_.noteAdded(rel, EntryState{p.isDir, 0, 0});
            break;
        case kActionRemoved:
            kinds_.noteRemoved(rel);
            break;
        case kActionRenamedOldName:
            oldName = rel;
            break;
        case kActionRenamedNewName:
            if (!oldName.empty()) {
                // Looked up before noteRenamed moves the entry, so the kind it had under the old
                // name wins over what the disk shows at the new one.
                const std::optional<EntryState> moved = kinds_.find(oldName);
                kinds_.noteRenamed(oldName, rel);
                if (moved) {
                    p.isDir = moved->isDir;
                }
            } else {
                // A new name with no old name before it in this completion is noted as an added
                // entry.
                kinds_.noteAdded(rel, EntryState{p.isDir, 0, 0});
            }
            oldName.clear();
            break;
        default:
            break;
    }
}

}  // namespace tarvex::watch
