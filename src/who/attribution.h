#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "who/who_protocol.h"

namespace tarvex::watch {

// Who made a change: the process and its user. pid 0: not known.
struct Maker {
    std::int64_t pid = 0;
    std::string program;
    std::string user;

    bool known() const { return pid != 0 && !program.empty(); }
    // "program (pid), user" as the list shows it.
    std::string text() const;
    bool operator==(const Maker&) const = default;
};

// Matches the attribution helper's records to the rows the watch made on its own: a record names a row with
// the same relative path and a kind of change the record holds, when the two came within `windowMs` of each
// other, whichever came first. One record of merged kernel events (CREATE|MOVED_FROM|MODIFY) names one row of
// each of its kinds. A record whose process could not be named takes its row all the same, so that no later
// record names it: nothing is guessed. Keys are the caller's names for rows.
class AttributionMatcher {
public:
    explicit AttributionMatcher(std::int64_t windowMs = 1000) : windowMs_(windowMs) {}

    struct Named {
        std::uint64_t key = 0;
        Maker maker;  // not known() when the record could not name the process
    };

    // A row for the change (action code 1..5) of `path`: its record, if one came already (`named` true and
    // the maker), else the row waits for one until the window has passed.
    bool rowAdded(std::uint64_t key, std::string_view path, std::uint32_t action, std::int64_t nowMs,
                  Maker& maker);
    // A record from the helper: the waiting rows it names, in the order they came.
    std::vector<Named> recordArrived(const WhoLine& record, std::int64_t nowMs);
    // Forgets what is older than the window; returns the keys of rows that waited in vain since the last call
    // (also those the other calls gave up), in order.
    std::vector<std::uint64_t> expire(std::int64_t nowMs);
    // Rows still waiting for a record.
    std::size_t waiting() const { return waiting_; }
    void clear();

private:
    struct Record {
        std::uint32_t actions;  // bits not yet used by a row
        Maker maker;
        std::int64_t at;
    };
    struct Row {
        std::uint64_t key;
        std::uint32_t action;
        std::int64_t at;
        bool done;
    };

    void dropOld(std::int64_t nowMs);

    std::int64_t windowMs_;
    std::unordered_map<std::string, std::deque<Record>> records_;
    std::unordered_map<std::string, std::deque<Row>> rows_;
    std::deque<std::pair<std::int64_t, std::string>> recordOrder_;  // for expiry, oldest first
    std::deque<std::pair<std::int64_t, std::string>> rowOrder_;
    std::vector<std::uint64_t> gaveUp_;  // rows given up since the caller last asked
    std::size_t waiting_ = 0;
};

}  // namespace tarvex::watch
