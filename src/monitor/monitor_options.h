#pragma once

#include <string>

#include "settings/settings.h"
#include "watch/notify_filter.h"

namespace tarvex {

// What a watch is made of, whichever face asks for it: the window fills it from its controls, the service
// from its command line over Tarvex.ini. Texts are in the system code page.
struct MonitorOptions {
    std::string dir;           // the watched folder
    watch::EventBoxes events;  // the kinds of change watched
    bool subtree = true;       // the whole tree below `dir` as well
    std::string exclude;       // names left out, patterns separated by ";"
    std::string logHome;       // the folder that holds Log/, with a trailing separator
    bool dailyLog = true;      // Log/yyyyMMdd.log
    bool jsonLines = false;    // Log/yyyyMMdd.jsonl beside it
    bool who = false;          // name the program and user behind each change (Linux, through a helper)
    bool isoTimes = false;     // rows' times as "2026-12-13 07:03:24", not in the user's format

    std::uint32_t notifyFilter() const { return watch::buildNotifyFilter(events); }
};

// The event boxes as Tarvex.ini keeps them ("SJ1".."SJ8" of "Event", by the boxes' tags).
watch::EventBoxes eventBoxes(const Settings& s);

// The options Tarvex.ini gives: its folder, event kinds, subtree, names left out, logs and makers. `logHome`
// is not in the file: the caller gives it.
MonitorOptions monitorOptions(const Settings& s, std::string logHome);

}  // namespace tarvex
