#pragma once

#include <string>

namespace tarvex {

// This machine's name in UTF-8, as log stores group lines by it: Linux gethostname(), Windows the DNS host
// name (GetComputerNameExW). Read once, on the first call; empty when the system names none.
const std::string& hostName();

}  // namespace tarvex
