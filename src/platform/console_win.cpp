#include <windows.h>

#include <cstdio>

#include "platform/console.h"

namespace tarvex {

void printToConsole(std::string_view text) {
    // A windowed program gets a standard output only when it was redirected; otherwise its text goes to the
    // console of the program that started it, when there is one.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const bool redirected =
        out != nullptr && out != INVALID_HANDLE_VALUE && ::GetFileType(out) != FILE_TYPE_UNKNOWN;
    if (!redirected && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (std::freopen("CONOUT$", "w", stdout) == nullptr) {
            return;
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace tarvex
