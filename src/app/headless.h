#pragma once

#include "app/command_line.h"

namespace tarvex {

// The headless service: watches options.dir with no window and no display, with the window's core (daily log,
// JSON Lines, loss rows, recovery, polling), until SIGTERM or SIGINT. Says on standard output what it watches
// and on standard error what went wrong. Returns the exit status: 0 after a clean stop, 1 when the folder
// could not be watched (or no kind of change is chosen).
int runHeadless(const WatchOptions& options);

}  // namespace tarvex
