#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace tarvex {

// The attribution helper (qimtarvex-who) as a child process: its standard output to read records from, its
// standard input held open (closing it ends the helper). Linux only: Windows reports no process with a
// change.
struct WhoProcess {
    int pid = -1;
    UniqueFd output;  // read end of the helper's standard output
    UniqueFd input;   // write end of the helper's standard input
    int error = 0;    // the system error when it could not be started
    bool throughPkexec = false;
};

// The helper's path: TARVEX_WHO_HELPER when set, else beside the running program, else where the package puts
// it.
std::string whoHelperPath();

// Starts the helper for `dir`: directly when this process is root, else through pkexec, which asks for the
// password (once, kept for a while by polkit).
WhoProcess startWhoHelper(const std::string& dir);

// Waits for the helper to end; its exit status, or -1 when it was ended by a signal.
int waitWhoHelper(int pid);

}  // namespace tarvex
