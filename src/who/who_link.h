#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "who/who_protocol.h"

namespace tarvex::watch {

// Where the attribution helper stands, for the status bar's tooltip and the window's one notice.
struct WhoState {
    enum Kind {
        kStarting,     // started, not yet listening (pkexec may be asking for the password)
        kRunning,      // listening: `folders` folders known
        kUnavailable,  // not started, declined or not allowed (pkexec missing, the password prompt declined)
        kDenied,       // the calling user may not read the folder
        kUnsupported,  // the folder's file system does not report makers (FUSE, overlayfs without handles)
        kNoSystem,     // this system has no way to tell (Windows)
        kEnded,        // ended on its own, or failed: `text` says why
    } kind = kStarting;
    std::uint64_t folders = 0;
    std::uint64_t lost = 0;  // times changes went unnamed: queue overflowed, or records dropped
    int error = 0;           // the system error, when one is known
    std::string text;        // the helper's own words (English), when it said why it ended
};

// The program's end of the helper: starts it for one folder and reads its records on a thread of its own.
// Records and state changes are collected; `wake` is called (on that thread) when there is something to
// take, so the owner's main thread can come for it. Ending the link closes the helper's input, which ends it.
class WhoLink {
public:
    WhoLink(const std::string& dir, std::function<void()> wake);
    ~WhoLink();
    WhoLink(const WhoLink&) = delete;
    WhoLink& operator=(const WhoLink&) = delete;

    // The records that came since the last call, in order.
    std::vector<WhoLine> take();
    WhoState state() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvex::watch
