#include "platform/errors.h"

namespace tarvex {

// The text-file codes are Win32 codes (2, 3, 4, 5, 100, 101...): they pass as they are.
int inOutCodeFromSystem(int systemError) {
    return systemError;
}

}  // namespace tarvex
