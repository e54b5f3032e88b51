/*
 * Passes work from the worker to the main thread through a queue of pointers to requests on the
 * worker's stack, guarded by one mutex and condition variable. run blocks until serve marks its
 * request done; serveUntilEnded keeps serving until markEnded is called and the queue is empty.
 */
#include "watch/call_over.h"

namespace tarvex::watch {

void CallOver::run(const std::function<void()>& work, const std::function<void()>& wake) {
    Request request;
    // The queued pointer stays valid because run returns only after serve has set done.
    request.work = &work;
    {
        std::lock_guard lock(m_);
        queue_.push_back(&request);
    }
    cv_.notify_all();
    wake();
    std::unique_lock lock(m_);
    cv_.wait(lock, [&request] { return request.done; });
    if (request.error) {
        std::rethrow_exception(request.error);
    }
}

void CallOver::serve() {
    std::unique_lock lock(m_);
    while (!queue_.empty()) {
        Request* request = queue_.front();
        queue_.pop_front();
        lock.unlock();
        try {
            (*request->work)();
        } catch (...) {
            request->error = std::current_exception();
        }
        lock.lock();
        request->done = true;
        cv_.notify_all();
    }
}

void CallOver::markEnded() {
    {
        std::lock_guard lock(m_);
        ended_ = true;
    }
    cv_.notify_all();
}

void CallOver::serveUntilEnded() {
    for (;;) {
        {
            std::unique_lock lock(m_);
            cv_.wait(lock, [this] { return ended_ || !queue_.empty(); });
            // Ended with requests still queued: they are served first, so no worker is left
            // waiting forever.
            if (ended_ && queue_.empty()) {
                return;
            }
        }
        serve();
    }
}

void CallOver::reset() {
    std::lock_guard lock(m_);
    ended_ = false;
    queue_.clear();
}

}  // namespace tarvex::watch
