#pragma once

#include <cstddef>

namespace tarvex::watch {

// Limits of the inotify change source. Sources take the values in force when they start.
struct ReaderLimits {
    // Changes kept between two reads before the source reports its own queue full (a kQueueFull loss).
    std::size_t maxQueuedRecords = 500000;
    // Most watches one source may hold (0: only the system's fs.inotify.max_user_watches). Lets tests meet
    // the watch limit without changing the machine's setting.
    std::size_t maxWatches = 0;
    // Most events the kernel's queue is taken to hold (0: the kernel's own limit). Events beyond it in one
    // read are dropped and read as the kernel's overflow, as fs.inotify.max_queued_events would: lets tests
    // meet an overflow without changing the machine's setting.
    std::size_t maxKernelQueue = 0;
};

ReaderLimits readerLimits();
void setReaderLimits(const ReaderLimits& limits);

}  // namespace tarvex::watch
