/*
 * Maps each LossReason to a fixed lowercase word with a switch that names all seven enumerators
 * and returns from every case.
 */
#include "watch/loss_reason_word.h"

namespace tarvex::watch {

std::string_view lossReasonWord(LossReason reason) {
    switch (reason) {
        case LossReason::kOverflow:
            return "overflow";
        case LossReason::kQueueFull:
            return "queue_full";
        case LossReason::kWatchLimit:
            return "watch_limit";
        case LossReason::kNoPermission:
            return "no_permission";
        case LossReason::kReadFailed:
            return "read_failed";
        case LossReason::kRootGone:
            return "root_gone";
        case LossReason::kDirectoryLoop:
            return "directory_loop";
    }
    // Reached only by a value outside the named enumerators, such as one cast from an integer.
    return "unknown";
}

}  // namespace tarvex::watch
