/*
 * Returns the calling thread's CPU time from clock_gettime, or zero when the call fails.
 */
#include <time.h>

#include "watch/poll/poller.h"

namespace tarvex::watch {

std::chrono::nanoseconds threadCpuTime() {
    timespec ts{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) {
        return std::chrono::nanoseconds(0);
    }
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace tarvex::watch
