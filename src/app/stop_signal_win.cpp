/*
 * Passes the console's stop events to the one StopSignal's callback through a mutex-guarded global
 * pointer; the constructor sets it and registers the handler, the destructor unregisters and
 * clears it.
 */
#include <windows.h>

#include <functional>
#include <mutex>
#include <utility>

#include "app/stop_signal.h"

namespace tarvex {

namespace {

// The console's handler is a plain function: it reaches the one object through this.
std::mutex gMutex;
std::function<void()>* gOnStop = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
    std::function<void()> call;
    {
        const std::lock_guard<std::mutex> lock(gMutex);
        if (gOnStop == nullptr) {
            // With no object, FALSE lets the next handler in the chain take the event.
            return FALSE;
        }
        // Moving the callback out under the lock makes it run at most once, and outside the lock.
        call = std::exchange(*gOnStop, nullptr);
    }
    if (call) {
        call();
    }
    return TRUE;
}

}  // namespace

struct StopSignal::Impl {
    std::function<void()> onStop;
};

StopSignal::StopSignal(std::function<void()> onStop) : impl_(std::make_unique<Impl>()) {
    impl_->onStop = std::move(onStop);
    {
        const std::lock_guard<std::mutex> lock(gMutex);
        gOnStop = &impl_->onStop;
    }
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignal::~StopSignal() {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    const std::lock_guard<std::mutex> lock(gMutex);
    gOnStop = nullptr;
}

}  // namespace tarvex
