/*
 * Pairs the watch's own rows with records from the attribution helper, whichever arrives first.
 * rowAdded looks for a stored record on the same path whose unused action bits fit the row.
 * recordArrived gives a record's bits to the waiting rows on its path and stores what is left.
 * Both keep per-path deques plus a time-ordered index, so dropOld can prune everything older than
 * the window; waiting rows that age out collect in gaveUp_ until expire hands them over. Each
 * record bit is spent at most once, so one record names at most one row of each kind.
 */
#include "who/attribution.h"

#include <utility>

#include "watch/change.h"

namespace tarvex::watch {

namespace {

// The record kinds that may stand behind a row's action: an entry moved in from outside the watched tree
// is a row "added", one moved out a row "deleted".
std::uint32_t recordBitsFor(std::uint32_t action) {
    switch (action) {
        case kActionAdded:
            return actionBit(kActionAdded) | actionBit(kActionRenamedNewName);
        case kActionRemoved:
            return actionBit(kActionRemoved) | actionBit(kActionRenamedOldName);
        default:
            return actionBit(action);
    }
}

// The bit a row uses of a record: its own kind first.
std::uint32_t bitToUse(std::uint32_t action, std::uint32_t recordBits) {
    // The row's own kind wins, so a row "added" spends the added bit before a renamed-new-name bit
    // and leaves the latter for a rename row.
    const std::uint32_t own = actionBit(action) & recordBits;
    if (own != 0) {
        return own;
    }
    const std::uint32_t any = recordBitsFor(action) & recordBits;
    // Two's complement isolates the lowest set bit: any = 0b0110 gives ~any + 1 = ...1010, and the
    // AND leaves 0b0010. Zero stays zero, meaning no bit fits.
    return any & (~any + 1);  // the lowest one
}

}  // namespace

std::string Maker::text() const {
    return program + " (" + std::to_string(pid) + "), " + user;
}

bool AttributionMatcher::rowAdded(std::uint64_t key, std::string_view path, std::uint32_t action,
                                  std::int64_t nowMs, Maker& maker) {
    // Pruning first keeps a record older than the window from naming this row.
    dropOld(nowMs);
    const std::string p(path);
    if (const auto it = records_.find(p); it != records_.end()) {
        for (Record& r : it->second) {
            if (const std::uint32_t bit = bitToUse(action, r.actions); bit != 0) {
                // Spending the bit stops the same record kind from naming a second row; a record
                // with no bits left stays in its deque until it ages out.
                r.actions &= ~bit;
                maker = r.maker;
                return true;
            }
        }
    }
    // With no fitting record the row waits, indexed by time so dropOld can give it up once the
    // window passes.
    rows_[p].push_back(Row{key, action, nowMs, false});
    rowOrder_.emplace_back(nowMs, p);
    ++waiting_;
    return false;
}

std::vector<AttributionMatcher::Named> AttributionMatcher::recordArrived(const WhoLine& record,
                                                                         std::int64_t nowMs) {
    std::vector<Named> named;
    dropOld(nowMs);
    Maker maker;
    // Without both a pid and a program the maker stays not known(), yet the record still claims
    // its rows below.
    if (record.pid != 0 && !record.program.empty()) {
        maker = Maker{record.pid, record.program, record.user};
    }
    std::uint32_t left = record.actions;
    if (const auto it = rows_.find(record.path); it != rows_.end()) {
        // Rows are visited in arrival order, so an earlier waiting row of a kind is named before a
        // later one.
        for (Row& row : it->second) {
            if (row.done) {
                continue;
            }
            if (const std::uint32_t bit = bitToUse(row.action, left); bit != 0) {
                left &= ~bit;
                row.done = true;
                --waiting_;
                named.push_back(Named{row.key, maker});
            }
        }
    }
    // The unused bits are kept for rows that may still come within the window.
    if (left != 0) {
        records_[record.path].push_back(Record{left, std::move(maker), nowMs});
        recordOrder_.emplace_back(nowMs, record.path);
    }
    return named;
}

void AttributionMatcher::dropOld(std::int64_t nowMs) {
    const std::int64_t oldest = nowMs - windowMs_;
    // recordOrder_ can hold several entries for one path; a path already erased through an earlier
    // entry is simply popped.
    while (!recordOrder_.empty() && recordOrder_.front().first < oldest) {
        const auto it = records_.find(recordOrder_.front().second);
        if (it != records_.end()) {
            auto& list = it->second;
            // When nowMs never goes back, each deque is in time order, so popping from the front
            // stops at the first entry still inside the window.
            while (!list.empty() && list.front().at < oldest) {
                list.pop_front();
            }
            if (list.empty()) {
                records_.erase(it);
            }
        }
        recordOrder_.pop_front();
    }
    while (!rowOrder_.empty() && rowOrder_.front().first < oldest) {
        const auto it = rows_.find(rowOrder_.front().second);
        if (it != rows_.end()) {
            auto& list = it->second;
            while (!list.empty() && list.front().at < oldest) {
                // Named rows left waiting_ when they were named; only the others are reported as
                // given up.
                if (!list.front().done) {
                    gaveUp_.push_back(list.front().key);
                    --waiting_;
                }
                list.pop_front();
            }
            if (list.empty()) {
                rows_.erase(it);
            }
        }
        rowOrder_.pop_front();
    }
}

std::vector<std::uint64_t> AttributionMatcher::expire(std::int64_t nowMs) {
    dropOld(nowMs);
    // The list is handed over and left empty, so each key is reported once.
    return std::exchange(gaveUp_, {});
}

void AttributionMatcher::clear() {
    records_.clear();
    rows_.clear();
    recordOrder_.clear();
    rowOrder_.clear();
    gaveUp_.clear();
    waiting_ = 0;
}

}  // namespace tarvex::watch
