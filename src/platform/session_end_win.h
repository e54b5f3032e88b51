#pragma once

#include <windows.h>

#include <cstdint>

namespace tarvex {

// The answer to the end of the Windows session; true means the caller ends the program now, without asking
// anything.
// - WM_QUERYENDSESSION: *result = 1, the session may end.
// - WM_ENDSESSION with wParam TRUE: the session ends after all; *result = 0. It normally follows our own
// "yes"
//   (the program has ended already), but reaching Qt's default handling would run the close question.
// Any other message (WM_ENDSESSION with FALSE too: the end was cancelled) gives false and leaves *result
// alone. `result` is the native event filter's result slot.
bool answerSessionEnd(const MSG& message, std::intptr_t* result);

}  // namespace tarvex
