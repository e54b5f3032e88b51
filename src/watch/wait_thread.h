#pragma once

#include <thread>

namespace tarvex::watch {

class WatchSession;

// The wait thread of a watch session: waits on the port, has the main thread decode each completed read, then
// arms the next one; ends on the stop packet or when a decode pass raises.
class TWaitThread {
public:
    // Created suspended: nothing runs until Resume.
    explicit TWaitThread(WatchSession& owner);
    ~TWaitThread();  // joins
    TWaitThread(const TWaitThread&) = delete;
    TWaitThread& operator=(const TWaitThread&) = delete;

    // Starts the thread; throws std::system_error when the system cannot create it.
    void Resume();
    void Terminate() { Terminated = true; }
    // Joins the ended thread (the session has already waited for its end while serving call-overs).
    void join();

    // The decode pass: runs on the main thread while this thread waits in the call-over.
    void ProcessNotifications();

    WatchSession& FMonitor;
    bool Terminated = false;

private:
    void Execute();
    void run();

    std::thread thread_;
};

}  // namespace tarvex::watch
