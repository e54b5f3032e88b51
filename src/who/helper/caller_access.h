#pragma once

#include <sys/types.h>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace tarvex::who {

// The user the helper works for: PKEXEC_UID when pkexec started it, else the real user. PKEXEC_UID must be
// decimal digits only, a valid user id, and 0 only when the process that started the helper runs as root;
// anything else is refused (nothing), never read as some other user.
std::optional<uid_t> callingUser();
// The same rule on a given text; `parentIsRoot`: whether the starting process runs as root.
std::optional<uid_t> parseCallingUser(const char* text, bool parentIsRoot);

// Opens `dir` as `uid` (with its groups) would: in a child that takes on that user, so the answer is the
// kernel's own (modes, ACLs, symbolic links followed as that user, the path's every folder). The child hands
// the descriptor back; it is the only time the folder is looked up by its path. Fills `error` when the user
// may not open and list it.
UniqueFd openAsUser(uid_t uid, const std::string& dir, int& error);

}  // namespace tarvex::who
