#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace tarvex::watch {

// Runs work of the session's worker on the main thread and waits for it (the thread class's Synchronize), and
// lets the main thread wait for the worker's end while still serving such requests (WaitFor), so that a
// decode pass asked for during Stop is run instead of deadlocking.
class CallOver {
public:
    // Worker: queues `work`, calls `wake` so that the main thread serves the queue soon, and blocks
    // until the main thread has run it. An exception from `work` is raised again here.
    void run(const std::function<void()>& work, const std::function<void()>& wake);

    // Main thread: runs every queued request.
    void serve();

    // Worker, as its last act: marks it ended, waking a main thread that waits in serveUntilEnded.
    void markEnded();
    // Main thread: serves requests until the worker has marked its end.
    void serveUntilEnded();
    // Before a new worker starts.
    void reset();

private:
    struct Request {
        const std::function<void()>* work = nullptr;
        bool done = false;
        std::exception_ptr error;
    };

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Request*> queue_;
    bool ended_ = false;
};

}  // namespace tarvex::watch
