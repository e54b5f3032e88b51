#pragma once

#include <cstdio>

namespace tarvex {

// The options the program answers on its command line, before any window: --version and --help (-h). Prints
// the answer to `out` and returns true when one was given, so the program ends there; anything else (Qt's own
// options among it) is left to the application object.
bool answerCommandLine(int argc, const char* const* argv, std::FILE* out);

}  // namespace tarvex
