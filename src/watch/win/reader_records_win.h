#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "watch/change.h"
#include "watch/snapshot/tree_snapshot.h"
#include "watch/win/notify_records.h"

namespace tarvex::watch {

// The records of one completion of the Windows change reader as typed changes. The extended records carry
// each entry's kind; the classic ones do not: there the kind is the entry's as it is now when it still
// exists, and otherwise as the parser knew it, from a snapshot of kinds that follows the records.
class ReaderRecordsWin {
public:
    // Appends the changes of the records in `buffer` (`bytes` of them) to `out`, in order.
    void parse(const std::uint8_t* buffer, std::uint32_t bytes, bool extended, const std::string& root,
               std::deque<Change>& out);

    // Takes the kinds of the tree at `root` from the disk, unless they are known for the same subtree flag:
    // before classic records are read.
    void refreshKinds(const std::string& root, bool subtree);
    // The kinds no longer follow the disk (changes were lost, the directory went).
    void forgetKinds() { kindsValid_ = false; }

private:
    void classify(Change& change, const std::string& root, std::u16string_view wideName,
                  std::string& oldName);

    std::vector<NotifyRecord> records_;  // of the completion being parsed
    TreeSnapshot kinds_;
    bool kindsValid_ = false;
    bool kindsSubtree_ = false;
};

}  // namespace tarvex::watch
