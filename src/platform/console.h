#pragma once

#include <string_view>

namespace tarvex {

// Writes a text answer of the program (its --version, its --help) where the user who started it reads it: its
// standard output, or on Windows, where a windowed program has none, the console it was started from.
void printToConsole(std::string_view text);

}  // namespace tarvex
