#pragma once

#include <functional>

class QObject;

// Routes the end of the desktop session to `onEnd` on the main thread: the session manager's "die" (a Quit
// sent to the application) and SIGTERM on Linux, WM_QUERYENDSESSION on Windows. `onEnd` ends the program
// without any question.
void installSessionEndHandler(QObject* owner, std::function<void()> onEnd);
