#pragma once

#include <string>

#include "watch/watch_session.h"

// The name of a watch notice's row, in the system code page: the directory concerned (relative, nothing for
// the watched directory itself) and, in brackets, what happened.
std::string watchNoticeName(const tarvex::watch::WatchNotice& notice);
