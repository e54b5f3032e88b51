/*
 * Writes text to standard output, flushing so it appears at once.
 */
#include <cstdio>

#include "platform/console.h"

namespace tarvex {

void printToConsole(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace tarvex
