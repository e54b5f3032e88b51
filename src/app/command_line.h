#pragma once

#include <optional>
#include <string>

#include "watch/notify_filter.h"

namespace tarvex {

// Which program asks: the window (QimTarvex, which is also the service with --watch) or the daemon
// (qimtarvexd, the service alone, without Qt).
enum class Program { kWindow, kDaemon };

// The options the program answers on its command line, before any window: --version and --help (-h). Returns
// the answer when one was asked for, so the program prints it and ends there, and an empty text otherwise:
// anything else (Qt's own options among it) is left to the application object.
std::string commandLineAnswer(int argc, const char* const* argv, Program program = Program::kWindow);

// The options of the headless service (--watch DIR): what is not given comes from Tarvex.ini.
struct WatchOptions {
    std::string dir;
    std::optional<bool> subtree;              // --subtree, --no-subtree
    std::optional<watch::EventBoxes> events;  // --events LIST
    std::optional<std::string> logDir;        // --log-dir DIR: the folder that holds Log/
    std::optional<std::string> settingsFile;  // --settings FILE: another Tarvex.ini
    std::optional<bool> dailyLog;             // --daily-log, --no-daily-log
    std::optional<bool> jsonLines;            // --json-lines, --no-json-lines
    std::optional<bool> who;                  // --who, --no-who
};

// The headless service's options when --watch is on the command line (nothing otherwise). A mistake (an
// unknown option, a missing value, an unknown change kind, --watch or --settings twice; without --watch, a
// long option that is neither the service's nor Qt's) is returned in `error`, with nothing else.
std::optional<WatchOptions> watchOptions(int argc, const char* const* argv, std::string& error);

}  // namespace tarvex
