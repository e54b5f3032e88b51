/*
 * Turns a name in the locale's code set into UTF-8: ASCII is copied, a name in a UTF-8 locale is
 * only checked, and any other code set goes through UTF-16.
 */
#include "records/name_text.h"

#include "platform/codepage.h"
#include "platform/utf8_encode.h"

namespace tarvex {

bool appendNameText(std::string& out, std::string_view systemName) {
    // Most names are ASCII, the same bytes in every code set.
    bool ascii = true;
    for (const char c : systemName) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii) {
        out.append(systemName);
        return true;
    }
    if (systemCodePageName() == "UTF-8") {
        return appendWellFormedUtf8(out, systemName);
    }
    // Bytes the code set cannot decode arrive as U+FFFD.
    const std::u16string wide = ansiToWide(systemName);
    bool whole = true;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        // A high surrogate followed by a low one is one character above U+FFFF; a surrogate
        // without its partner becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // Any U+FFFD makes the result false, including the ones ansiToWide produced.
        if (c == 0xFFFD) {
            whole = false;
        }
        appendUtf8(out, c);
    }
    return whole;
}

std::string systemNameOf(std::string_view codePageText) {
    return std::string(codePageText);
}

}  // namespace tarvex
