/*
 * Converts between the system code page and UTF-16 via the platform's ansiToWide and wideToAnsi.
 */
#include "ui/qt_text.h"

#include "platform/codepage.h"

QString fromAnsi(std::string_view text) {
    return QString::fromStdU16String(tarvex::ansiToWide(text));
}

std::string toAnsi(const QString& text) {
    return tarvex::wideToAnsi(text.toStdU16String());
}
