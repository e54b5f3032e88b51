#pragma once

#include <cstddef>
#include <string_view>

namespace tarvex {

// Characters of the system code page's 8-bit text: how many bytes each takes. UTF-8 spells a character in one
// to four bytes; a double-byte code page (GBK, Big5, Shift-JIS) in one or two, the first a lead byte; any
// other code page in one.
class CodePageChars {
public:
    // The system code page's, found out once.
    static const CodePageChars& system();
    // UTF-8's (the names a Windows snapshot keeps).
    static const CodePageChars& utf8();

    // The bytes of the character that starts at `at` (at least 1, never past the text's end).
    std::size_t length(std::string_view text, std::size_t at) const;
    // Whether a character starts at `at`, counted from the text's start (in UTF-8 and single-byte code pages
    // a property of the byte alone; in a double-byte one, of what comes before it).
    bool startsCharacter(std::string_view text, std::size_t at) const;
    bool doubleByte() const { return doubleByte_; }

private:
    explicit CodePageChars(bool utf8);
    bool utf8_ = false;
    bool doubleByte_ = false;
    bool lead_[256] = {};
};

}  // namespace tarvex
