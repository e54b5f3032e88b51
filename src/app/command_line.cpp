/*
 * Turns the command line into a help or version answer, the options of a windowless watch service,
 * or neither, in which case the window starts. commandLineAnswer scans for --help, -h or
 * --version; the service's help is the tail of the window's help. watchOptions walks the arguments
 * once, filling WatchOptions and stopping at the first error. It uses parseEvents for --events and
 * qtOption to decide whether an unknown long option is still reported when --watch is absent.
 */
#include "app/command_line.h"

#include <string_view>
#include <utility>

namespace tarvex {

namespace {

// The text from "Without a window" onward is cut out for the service's help, so that phrase must
// stay and must come after the window-only parts.
constexpr const char* kHelp =
    "Usage: QimTarvex [--help | --version]\n"
    "       QimTarvex --watch DIR [options]   (no window: a service)\n"
    "\n"
    "Watches a directory, and if wanted its whole tree, for the kinds of change you tick and lists every\n"
    "change as a row; the rows can go to a daily log. Without an option it opens its window.\n"
    "\n"
#ifdef _WIN32
    "Settings (Tarvex.ini) and daily logs (Log\\yyyyMMdd.log) are kept beside QimTarvex.exe when it may\n"
    "write its own folder. Otherwise (a folder such as Program Files) both are kept in\n"
    "%APPDATA%\\QimTarvex.\n"
#else
    "Settings (Tarvex.ini) and daily logs (Log/yyyyMMdd.log) are kept beside the program when it may write\n"
    "its own folder. An installed program keeps them in the user's folders: Tarvex.ini in\n"
    "$XDG_CONFIG_HOME/QimTarvex (~/.config/QimTarvex) and the daily logs in $XDG_DATA_HOME/QimTarvex/Log\n"
    "(~/.local/share/QimTarvex/Log).\n"
#endif
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Without a window (a service; no display needed). Options not given come from Tarvex.ini:\n"
    "      --watch DIR          watch DIR until SIGTERM, SIGINT or SIGHUP; exit status 0 after a clean "
    "stop,\n"
    "                           1 when DIR could not be watched, 2 for a mistake on the command line\n"
    "      --subtree            watch the whole tree below DIR as well (the default, as in the window)\n"
    "      --no-subtree         watch DIR alone\n"
    "      --events LIST        the kinds of change, separated by commas: file-name, dir-name, attributes,\n"
    "                           size, last-write, last-access, creation, security, or all\n"
    "      --log-dir DIR        keep the logs in DIR/Log/ (yyyyMMdd.log, yyyyMMdd.jsonl)\n"
    "      --daily-log          write the daily log (Log/yyyyMMdd.log)\n"
    "      --no-daily-log       do not write it\n"
    "      --json-lines         also write each row as one JSON object per line (Log/yyyyMMdd.jsonl)\n"
    "      --no-json-lines      do not write them\n"
    "      --who                name the process and user behind each change in the JSON Lines (Linux; the\n"
    "                           helper qimtarvex-who runs as root: run the service as root, or pkexec asks)\n"
    "      --no-who             do not\n"
    "      --settings FILE      read FILE in place of Tarvex.ini\n"
    "\n"
    "From Tarvex.ini the service takes what the window takes: the kinds of change (section Event, keys "
    "SJ1..SJ8),\n"
    "the subtree (SJ9), the names left out (section Filter, key Exclude: patterns separated by \";\"), the "
    "daily\n"
    "log and JSON Lines (section Set, autosave and jsonlines) and the makers (section Who, Enabled).\n";

// Clears boxes, then splits the list at commas; each word must match a kind, or be "all", which
// ticks all eight. Example: "size,last-write" ticks size and lastWrite. "size, last-write" fails
// because " last-write" keeps its space, and an empty word between two commas fails too. A
// trailing comma ends the loop without error.
bool parseEvents(std::string_view list, watch::EventBoxes& boxes) {
    // Pointers to the bool members, so that one loop can tick whichever box matches.
    const std::pair<std::string_view, bool watch::EventBoxes::*> kinds[] = {
        {"file-name", &watch::EventBoxes::fileName},    {"dir-name", &watch::EventBoxes::dirName},
        {"attributes", &watch::EventBoxes::attributes}, {"size", &watch::EventBoxes::size},
        {"last-write", &watch::EventBoxes::lastWrite},  {"last-access", &watch::EventBoxes::lastAccess},
        {"creation", &watch::EventBoxes::creation},     {"security", &watch::EventBoxes::security},
    };
    boxes = {};
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view word = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        bool known = false;
        for (const auto& [name, box] : kinds) {
            if (word == name || word == "all") {
                boxes.*box = true;
                known = true;
            }
        }
        if (!known) {
            return false;
        }
    }
    return true;
}

// The options Qt's application object takes (with one dash or two): the window's business.
bool qtOption(std::string_view arg) {
    // Compared after all leading dashes and anything from "=" on are dropped. Example:
    // "--style=fusion" becomes "style" and matches.
    static constexpr std::string_view kQt[] = {"platform",      "platformpluginpath",
                                               "platformtheme", "plugin",
                                               "qmljsdebugger", "qwindowgeometry",
                                               "qwindowicon",   "qwindowtitle",
                                               "reverse",       "session",
                                               "display",       "geometry",
                                               "style",         "stylesheet",
                                               "widgetcount",   "nograb",
                                               "dograb",        "sync",
                                               "name",          "title",
                                               "visual",        "fn",
                                               "font",          "bg",
                                               "background",    "fg",
                                               "foreground",    "btn",
                                               "button",        "im",
                                               "inputstyle",    "ncols",
                                               "cmap"};
    while (arg.starts_with('-')) {
        arg.remove_prefix(1);
    }
    arg = arg.substr(0, arg.find('='));
    for (const std::string_view q : kQt) {
        if (arg == q) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<WatchOptions> watchOptions(int argc, const char* const* argv, std::string& error) {
    bool watching = false;
    std::string unknown;  // the first long option that is nobody's
    WatchOptions o;
    // The loop stops at the first error, and takeValue may advance i past the value it consumes.
    for (int i = 1; i < argc && error.empty(); ++i) {
        const std::string_view arg = argv[i];
        // The options that take a value: the next argument, or after "=".
        std::string_view value;
        bool hasValue = false;
        std::string_view name = arg;
        // "=" splits only long options. "--watch=/srv" gives the name "--watch" and the value
        // "/srv". The flag branches compare arg itself, so "--subtree=x" falls to unknown option.
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        // Without "=", takes the next argument whatever it looks like, so "--watch --subtree"
        // watches a folder named "--subtree". A missing or empty value is an error.
        const auto takeValue = [&]() -> bool {
            if (!hasValue && i + 1 < argc) {
                value = argv[++i];
                hasValue = true;
            }
            if (!hasValue || value.empty()) {
                error = std::string(name) + " needs a value";
                return false;
            }
            return true;
        };
        if (name == "--watch") {
            if (watching) {
                error = "--watch is given twice (one folder per service)";
            } else if (takeValue()) {
                o.dir = value;
            }
            // Set even after an error, so the error is returned instead of the window starting.
            watching = true;
        } else if (name == "--events") {
            // A local set of boxes, so a failed parse leaves o.events untouched.
            watch::EventBoxes boxes;
            if (takeValue()) {
                if (parseEvents(value, boxes)) {
                    o.events = boxes;
                } else {
                    error = "--events: unknown kind of change in \"" + std::string(value) + "\"";
                }
            }
        } else if (name == "--log-dir") {
            if (takeValue()) {
                o.logDir = std::string(value);
            }
        } else if (name == "--settings") {
            // A second --settings is an error, while a repeated --log-dir or --events just
            // replaces the earlier value.
            if (o.settingsFile) {
                error = "--settings is given twice";
            } else if (takeValue()) {
                o.settingsFile = std::string(value);
            }
        } else if (arg == "--subtree" || arg == "--no-subtree") {
            // For each pair of flags, the last one given wins: "--no-subtree --subtree" leaves
            // subtree on.
            o.subtree = arg == "--subtree";
        } else if (arg == "--daily-log" || arg == "--no-daily-log") {
            o.dailyLog = arg == "--daily-log";
        } else if (arg == "--json-lines" || arg == "--no-json-lines") {
            o.jsonLines = arg == "--json-lines";
        } else if (arg == "--who" || arg == "--no-who") {
            o.who = arg == "--who";
        } else {
            error = "unknown option " + std::string(arg);
            // Only the first unknown long option that is not Qt's is kept. Single-dash options
            // never are.
            if (arg.starts_with("--") && !qtOption(arg) && unknown.empty()) {
                unknown = error;
            }
        }
    }
    if (!watching) {
        // Without --watch the window starts, with whatever options Qt takes; a long option that is neither
        // ours nor Qt's is a mistake said here, before a window needs a display (a typo of --watch on a
        // server).
        error = unknown;
        return std::nullopt;
    }
    if (!error.empty()) {
        return std::nullopt;
    }
    return o;
}

// The first of --version, --help or -h in argument order wins. An empty string means there is
// nothing to answer.
std::string commandLineAnswer(int argc, const char* const* argv, Program program) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") {
            return std::string(program == Program::kDaemon ? "qimtarvexd " : "QimTarvex ") + TARVEX_VERSION +
                   "\n";
        }
        if (arg == "--help" || arg == "-h") {
            if (program == Program::kWindow) {
                return kHelp;
            }
            // The service's part of the help, under the daemon's own usage line.
            const std::string_view help = kHelp;
            // The service gets its own usage lines followed by the options part of kHelp.
            const std::size_t options = help.find("Without a window");
            return "Usage: qimtarvexd --watch DIR [options]\n"
                   "       qimtarvexd --help | --version\n"
                   "\n"
                   "Watches DIR, and by default its whole tree, and records every change in a daily log (and "
                   "JSON\n"
                   "Lines for log shippers), with no window and no display: the service of QimTarvex.\n"
                   "\n" +
                   std::string(help.substr(options));
        }
    }
    return {};
}

}  // namespace tarvex
