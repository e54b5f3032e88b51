#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/row.h"
#include "who/attribution.h"
#include "who/who_protocol.h"

namespace tarvex {

// Names the makers of rows from the attribution helper's records. Rows never wait for it: a row is in the
// list at once, and its maker is handed to `named` when its record comes (within the matching window). JSON
// lines are the exception: they are held for the window so that each carries its maker when it has one,
// then written in the order of their rows (so the JSON Lines file trails the list by up to the window).
class WhoRows {
public:
    struct Hooks {
        // The list's key for the row just appended (a window keeps the maker beside it).
        std::function<std::uint64_t()> lastRowKey;
        // A row's maker is known: at once when its record came first, or later (main thread).
        std::function<void(std::uint64_t key, const watch::Maker& maker)> named;
    };

    explicit WhoRows(Hooks hooks, std::int64_t windowMs = 1000);

    // A row of a reported change (isReportedChange) was appended to the list: it is matched by the name as
    // the system gave it. True when its record came first, with the maker (not known() when the record could
    // not name it); false when the row waits for its record.
    bool rowAdded(const Row& row, watch::Maker& maker);
    // The JSON line of the row just added (without its end: see openJsonLine), to be written when its maker
    // is known or the window has passed. `waits`: true for a row still waiting for its record; a row that has
    // nothing to wait for (named already, a notice) is held only behind others.
    void holdJson(std::string openLine, const watch::Maker& maker, bool waits);
    // The helper's records (main thread).
    void recordsArrived(const std::vector<watch::WhoLine>& records);
    // The JSON lines whose time has come (`all`: every one held), in order; empty when none.
    std::string dueJsonLines(bool all = false);
    // Whether JSON lines are held (the owner should come back within the window).
    bool holding() const { return !held_.empty(); }
    // Drops rows and records (the list was cleared); held JSON lines are kept.
    void clearRows() { matcher_.clear(); }

    // The clock in milliseconds; tests replace it.
    std::function<std::int64_t()> clock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };

private:
    struct Held {
        std::string line;  // the row's JSON line without its end (see openJsonLine)
        watch::Maker maker;
        std::uint64_t key = 0;
        bool waits = false;
        std::int64_t at = 0;
    };
    void setMaker(std::uint64_t key, const watch::Maker& maker);

    Hooks hooks_;
    std::int64_t windowMs_;
    watch::AttributionMatcher matcher_;
    std::deque<Held> held_;
    std::uint64_t lastKey_ = 0;
};

}  // namespace tarvex
