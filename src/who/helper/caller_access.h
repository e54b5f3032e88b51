#pragma once

#include <sys/types.h>
#include <string>

namespace tarvex::who {

// The user the helper works for: PKEXEC_UID when pkexec started it, else the real user.
uid_t callingUser();

// Whether `uid` (with its groups) may open and list `dir`: tried in a child that takes on that user, so the
// answer is the kernel's own (modes, ACLs, the path's every folder). 0 when it may, else the errno it got.
int userMayRead(uid_t uid, const std::string& dir);

}  // namespace tarvex::who
