/*
 * Returns the calling thread's kernel plus user time from GetThreadTimes, or zero when the call
 * fails.
 */
#include <windows.h>

#include "watch/poll/poller.h"

namespace tarvex::watch {

std::chrono::nanoseconds threadCpuTime() {
    FILETIME created, exited, kernel, user;
    if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user)) {
        return std::chrono::nanoseconds(0);
    }
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // FILETIME counts 100-nanosecond ticks, so 15 ticks give 1500 ns.
    return std::chrono::nanoseconds(static_cast<std::int64_t>((ticks(kernel) + ticks(user)) * 100));
}

}  // namespace tarvex::watch
