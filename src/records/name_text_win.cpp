#include "records/name_text.h"

namespace tarvex {

bool appendNameText(std::string& out, std::string_view systemName) {
    // The UTF-8 of the system's UTF-16: every character the system reported, also those the ANSI code page
    // lacks.
    return appendWellFormedUtf8(out, systemName);
}

}  // namespace tarvex
