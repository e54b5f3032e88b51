#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "app/stop_signal.h"

namespace tarvex {

struct StopSignal::Impl {
    sigset_t set{};
    sigset_t before{};
    std::atomic<bool> ending{false};
    std::thread waiter;
};

StopSignal::StopSignal(std::function<void()> onStop) : impl_(std::make_unique<Impl>()) {
    sigemptyset(&impl_->set);
    sigaddset(&impl_->set, SIGTERM);
    sigaddset(&impl_->set, SIGINT);
    // A hang-up (the terminal closed) ends the service as cleanly as the other two.
    sigaddset(&impl_->set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &impl_->set, &impl_->before);
    impl_->waiter = std::thread([impl = impl_.get(), onStop = std::move(onStop)] {
        int signal = 0;
        while (sigwait(&impl->set, &signal) != 0) {
        }
        // The destructor's own wake-up is no request to stop.
        if (!impl->ending) {
            onStop();
        }
    });
}

StopSignal::~StopSignal() {
    impl_->ending = true;
    // A signal that already came has ended the waiter; otherwise this one does (it is blocked everywhere, so
    // it reaches that thread alone).
    pthread_kill(impl_->waiter.native_handle(), SIGTERM);
    impl_->waiter.join();
    pthread_sigmask(SIG_SETMASK, &impl_->before, nullptr);
}

}  // namespace tarvex
