#pragma once

#include <string_view>

#include "watch/change.h"

namespace tarvex::watch {

// The reason of a loss as a stable English word, for logs that machines read (JSON Lines): overflow,
// queue_full, watch_limit, no_permission, read_failed, root_gone, directory_loop; "unknown" otherwise.
std::string_view lossReasonWord(LossReason reason);

}  // namespace tarvex::watch
