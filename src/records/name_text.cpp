/*
 * Copies text byte for byte where it forms well-formed UTF-8 and puts U+FFFD for each byte that
 * does not, reporting whether anything was replaced.
 */
#include "records/name_text.h"

#include "platform/utf8_encode.h"

namespace tarvex {

bool appendWellFormedUtf8(std::string& out, std::string_view text) {
    bool whole = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1Fu;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0Fu;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07u;
            least = 0x10000;
        }
        bool ok = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            ok = (next & 0xC0u) == 0x80;
            c = (c << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and what lies beyond U+10FFFF are not characters either.
        if (ok && c >= least && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only the lead byte is dropped and the scan resumes at the next byte: E4 B8 41 yields
            // U+FFFD twice (for E4, then the stray B8) and then "A".
            appendUtf8(out, 0xFFFD);
            whole = false;
            ++i;
        }
    }
    return whole;
}

}  // namespace tarvex
