#pragma once

#include <string>
#include <string_view>

namespace tarvex {

// A change's name as the system gave it (watch::Change::name), appended to `out` as UTF-8: Linux decodes the
// bytes from the locale's code set, Windows holds the UTF-8 of the system's UTF-16 already. False when some
// of it is not text: each byte that cannot be read becomes U+FFFD.
bool appendNameText(std::string& out, std::string_view systemName);

// A path in the program's code page (the watched folder as the user gave it) as the system names it, the form
// of watch::Change::name: Linux the same bytes, Windows its UTF-8.
std::string systemNameOf(std::string_view codePageText);

// Text meant as UTF-8 that comes from outside (a name, a program's name from /proc, a user name), appended to
// `out`: each byte that does not belong to a well-formed character becomes U+FFFD. False when one did.
bool appendWellFormedUtf8(std::string& out, std::string_view text);

}  // namespace tarvex
