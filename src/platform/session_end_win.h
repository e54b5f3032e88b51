#pragma once

#include <windows.h>

#include <cstdint>

namespace tarvex {

// The answer to the end of the Windows session: for WM_QUERYENDSESSION sets *result to 1 (the session may
// end) and returns true, so the caller ends the program without asking anything; any other message gives
// false and leaves *result alone. `result` is the native event filter's result slot.
bool answerQueryEndSession(const MSG& message, std::intptr_t* result);

}  // namespace tarvex
