#include "app/command_line.h"

#include <string_view>

namespace tarvex {

namespace {

constexpr const char* kHelp =
    "Usage: QimTarvex [--help | --version]\n"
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
    "      --version  show the version and exit\n";

}  // namespace

std::string commandLineAnswer(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") {
            return std::string("QimTarvex ") + TARVEX_VERSION + "\n";
        }
        if (arg == "--help" || arg == "-h") {
            return kHelp;
        }
    }
    return {};
}

}  // namespace tarvex
