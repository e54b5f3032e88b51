/*
 * WhoRows ties list rows to the records that name their makers. rowAdded matches each new row
 * through the matcher, and recordsArrived feeds helper records to it, passing each naming to
 * setMaker. setMaker fills in the matching held JSON line and reports the maker through `named`.
 * dueJsonLines writes held lines from the front, in row order.
 */
#include "records/who_rows.h"

#include <utility>

#include "records/json_lines.h"

namespace tarvex {

WhoRows::WhoRows(Hooks hooks, std::int64_t windowMs)
    : hooks_(std::move(hooks)), windowMs_(windowMs), matcher_(windowMs) {}

bool WhoRows::rowAdded(const Row& row, watch::Maker& maker) {
    // Without a lastRowKey hook, keys count up from the previous one, so each row gets a new key.
    lastKey_ = hooks_.lastRowKey ? hooks_.lastRowKey() : lastKey_ + 1;
    const std::int64_t now = clock();
    // Rows given up are not needed here: a held JSON line sees its window pass by itself.
    matcher_.expire(now);
    if (!matcher_.rowAdded(lastKey_, row.change->name, static_cast<std::uint32_t>(row.change->action), now,
                           maker)) {
        return false;
    }
    if (maker.known() && hooks_.named) {
        hooks_.named(lastKey_, maker);
    }
    return true;
}

void WhoRows::holdJson(std::string openLine, const watch::Maker& maker, bool waits) {
    Held h;
    h.line = std::move(openLine);
    if (!waits) {
        h.maker = maker;  // a row still waiting has none yet, whatever `maker` holds
    }
    h.key = lastKey_;
    h.waits = waits;
    h.at = clock();
    held_.push_back(std::move(h));
}

void WhoRows::setMaker(std::uint64_t key, const watch::Maker& maker) {
    // Searched from the newest; only the first waiting line with this key is filled.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        if (it->waits && it->key == key) {
            it->maker = maker;
            it->waits = false;
            break;
        }
    }
    if (maker.known() && hooks_.named) {
        hooks_.named(key, maker);
    }
}

void WhoRows::recordsArrived(const std::vector<watch::WhoLine>& records) {
    const std::int64_t now = clock();
    for (const watch::WhoLine& record : records) {
        for (const auto& n : matcher_.recordArrived(record, now)) {
            setMaker(n.key, n.maker);
        }
    }
}

std::string WhoRows::dueJsonLines(bool all) {
    const std::int64_t now = clock();
    matcher_.expire(now);
    std::string lines;
    // A waiting line blocks all behind it until its window passes: with a 1000 ms window, a line
    // held at 500 goes out once now reaches 1501.
    while (!held_.empty() && (all || !held_.front().waits || now - held_.front().at > windowMs_)) {
        Held& h = held_.front();
        closeJsonLine(h.line, &h.maker);
        lines += h.line;
        held_.pop_front();
    }
    return lines;
}

}  // namespace tarvex
