#pragma once

#include <string>
#include <string_view>

namespace tarvex {

// The program's strings are 8-bit text in the system's code page: on Windows the ANSI code page, on Linux the
// locale's code set (nl_langinfo(CODESET)); a plain C/POSIX locale (ASCII) counts as UTF-8, as it does for
// Qt.

// UTF-16 to the system code page; a character the code page lacks becomes its default character "?".
std::string wideToAnsi(std::u16string_view text);
// The same into a named code page: an iconv name on Linux ("GBK", "UTF-8"), a number on Windows ("936").
std::string wideToCodePage(std::u16string_view text, const std::string& codePage);
// A named code page to UTF-16; bytes it cannot decode become U+FFFD.
std::u16string codePageToWide(std::string_view text, const std::string& codePage);
// System code page to UTF-16 (for the window and for file names); undecodable bytes become U+FFFD, except
// under UTF-8 on Linux, where each such byte becomes the lone surrogate U+DC00 + byte and wideToAnsi turns it
// back into the byte, so a file name that is not valid UTF-8 survives the round trip.
std::u16string ansiToWide(std::string_view text);
// UTF-8 source literals (the program's Chinese texts) to the system code page, and back.
std::string utf8ToAnsi(std::string_view text);
std::string ansiToUtf8(std::string_view text);
// The name of the system code page in use, for messages and tests.
std::string systemCodePageName();

}  // namespace tarvex
