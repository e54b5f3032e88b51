#pragma once

#include <string>

namespace tarvex {

// The options the program answers on its command line, before any window: --version and --help (-h). Returns
// the answer when one was asked for, so the program prints it and ends there, and an empty text otherwise:
// anything else (Qt's own options among it) is left to the application object.
std::string commandLineAnswer(int argc, const char* const* argv);

}  // namespace tarvex
