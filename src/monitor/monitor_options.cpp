/*
 * Turns the settings read from Tarvex.ini into the options a monitor starts from. eventBoxes
 * copies the eight event flags, and monitorOptions adds the folder, subtree, exclusions, log
 * choices and makers.
 */
#include "monitor/monitor_options.h"

#include <utility>

namespace tarvex {

watch::EventBoxes eventBoxes(const Settings& s) {
    // The boxes' tags: 1 file names, 2 creation, 3 directory names, 4 last write, 5 attributes, 6 security,
    // 7 size, 8 last access.
    watch::EventBoxes b;
    b.fileName = s.FEventOptions[1];
    b.creation = s.FEventOptions[2];
    b.dirName = s.FEventOptions[3];
    b.lastWrite = s.FEventOptions[4];
    b.attributes = s.FEventOptions[5];
    b.security = s.FEventOptions[6];
    b.size = s.FEventOptions[7];
    b.lastAccess = s.FEventOptions[8];
    return b;
}

MonitorOptions monitorOptions(const Settings& s, std::string logHome) {
    MonitorOptions o;
    o.dir = s.FWatchDir;
    o.events = eventBoxes(s);
    // The subtree choice is kept in the same array, at index 9, just after the eight event boxes.
    o.subtree = s.FEventOptions[9];
    o.exclude = s.FExclude;
    o.logHome = std::move(logHome);
    o.dailyLog = s.FAutoSave;
    o.jsonLines = s.FJsonLines;
    o.who = s.FWho;
    return o;
}

}  // namespace tarvex
