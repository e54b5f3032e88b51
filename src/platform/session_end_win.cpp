#include "platform/session_end_win.h"

namespace tarvex {

bool answerQueryEndSession(const MSG& message, std::intptr_t* result) {
    if (message.message != WM_QUERYENDSESSION) {
        return false;
    }
    if (result != nullptr) {
        *result = 1;
    }
    return true;
}

}  // namespace tarvex
