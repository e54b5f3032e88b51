#pragma once

#include <string_view>

namespace tarvex {

// Tells the service manager how the service stands, as sd_notify(3) does, without libsystemd: one datagram
// to the socket named in NOTIFY_SOCKET ("READY=1", "STATUS=...", "STOPPING=1"). Nothing when the variable is
// not set (not started by systemd with Type=notify) and on Windows. Returns whether it was sent.
bool notifyServiceManager(std::string_view state);

// Whether standard output and error go to the systemd journal (JOURNAL_STREAM names them): lines then carry
// their syslog priority as a "<N>" prefix.
bool toTheJournal();

}  // namespace tarvex
