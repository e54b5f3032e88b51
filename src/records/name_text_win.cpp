#include "records/name_text.h"

#include "platform/codepage.h"

namespace tarvex {

bool appendNameText(std::string& out, std::string_view systemName) {
    // The UTF-8 of the system's UTF-16: every character the system reported, also those the ANSI code page
    // lacks.
    return appendWellFormedUtf8(out, systemName);
}

std::string systemNameOf(std::string_view codePageText) {
    return ansiToUtf8(codePageText);
}

}  // namespace tarvex
