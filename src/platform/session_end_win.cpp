/*
 * Handles the two Windows session-end messages for a native event filter; the filter's result slot
 * is written only when the message is claimed.
 */
#include "platform/session_end_win.h"

namespace tarvex {

bool answerSessionEnd(const MSG& message, std::intptr_t* result) {
    std::intptr_t answer = 0;
    if (message.message == WM_QUERYENDSESSION) {
        answer = 1;
    } else if (message.message != WM_ENDSESSION || message.wParam == FALSE) {
        return false;
    }
    if (result != nullptr) {
        *result = answer;
    }
    return true;
}

}  // namespace tarvex
