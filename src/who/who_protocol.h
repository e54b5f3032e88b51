#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::watch {

// The line protocol between the attribution helper (qimtarvex-who) and the program: one record per line,
// fields separated by tabs; a backslash, tab or line break inside a field is written as \\, \t, \n. Lines:
//   ready <folders walked>                           the listener is in place
//   R <actions> <pid> <program> <user> <path>       changes made by a process: the action codes 1..5 of
//                                                   one (possibly merged) kernel event, pid 0 and empty
//                                                   texts when the process could not be named
//   lost [<records>]                                changes went unnamed: without a number the kernel's
//                                                   queue overflowed; with one, the helper dropped that
//                                                   many records the program did not read in time
//   error <kind> <errno> <text>                     the helper stops: kind is one of the WhoFailure words
// A line the reader does not know is skipped, so either side can grow.
struct WhoLine {
    enum Type { kReady, kRecord, kLost, kError } type = kRecord;
    std::uint32_t actions = 0;  // kRecord: bit (1 << code) for each action code 1..5
    std::int64_t pid = 0;       // kRecord: 0 when not known
    std::string program;        // kRecord: /proc/<pid>/comm
    std::string user;           // kRecord: the user name, or the uid as digits
    std::string path;           // kRecord: relative to the watched folder, '/' between parts
    std::uint64_t count = 0;    // kReady: folders walked; kLost: records dropped (0: the kernel's overflow)
    std::string kind;           // kError: "denied", "privilege", "unsupported", "failed"
    int error = 0;              // kError: the system's error number, 0 when none
    std::string text;           // kError: what went wrong, in English
};

inline constexpr std::uint32_t actionBit(std::uint32_t code) {
    return code < 32 ? std::uint32_t{1} << code : 0;
}

// One line without its line break.
std::string formatWhoLine(const WhoLine& line);
// A line without its line break; nothing for a line of an unknown type or with too few fields.
std::optional<WhoLine> parseWhoLine(std::string_view text);

}  // namespace tarvex::watch
