/*
 * Learns how a code page spells characters. For UTF-8, the first byte gives the length. Otherwise
 * it marks as lead bytes each byte from 0x81 up that, followed by 'A', converts to one character.
 * length and startsCharacter then step through text by that table.
 */
#include "platform/code_page_chars.h"

#include <string>

#include "platform/codepage.h"

namespace tarvex {

CodePageChars::CodePageChars(bool utf8) {
    utf8_ = utf8 || wideToAnsi(u"\u4E2D") == "\xE4\xB8\xAD";
    if (utf8_) {
        return;
    }
    // A lead byte is one that, followed by "A", reads as one character.
    for (int b = 0x81; b < 0x100; ++b) {
        const char pair[2] = {static_cast<char>(b), 'A'};
        const std::u16string wide = ansiToWide(std::string_view(pair, 2));
        if (wide.size() == 1 && wide[0] != u'\uFFFD') {
            lead_[b] = true;
            doubleByte_ = true;
        }
    }
}

const CodePageChars& CodePageChars::system() {
    static const CodePageChars chars(false);
    return chars;
}

const CodePageChars& CodePageChars::utf8() {
    static const CodePageChars chars(true);
    return chars;
}

std::size_t CodePageChars::length(std::string_view text, std::size_t at) const {
    const auto b = static_cast<unsigned char>(text[at]);
    std::size_t n = 1;
    if (utf8_) {
        // E.g. a first byte 0xC3 expects 2 bytes; if 'A' follows it, that byte does not continue
        // it, so 1 is returned.
        n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // Stop at a byte that does not continue the character: a broken sequence counts byte by byte.
        for (std::size_t i = 1; i < n; ++i) {
            if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
                return i;
            }
        }
    } else if (lead_[b]) {
        n = 2;
    }
    // A lead byte at the very end of the text counts as 1 byte.
    return at + n <= text.size() ? n : text.size() - at;
}

bool CodePageChars::startsCharacter(std::string_view text, std::size_t at) const {
    if (!doubleByte_) {
        return !utf8_ || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    }
    // A trail byte may look like a lead byte, so only a walk from the start tells. E.g. lead,
    // trail, x with at 1: i goes 0 then 2, so false.
    std::size_t i = 0;
    while (i < at) {
        i += length(text, i);
    }
    return i == at;
}

}  // namespace tarvex
