#pragma once

#include <QString>
#include <string>
#include <string_view>

// Texts cross between the core (8-bit system code page) and Qt (UTF-16) only through these two.
QString fromAnsi(std::string_view text);
std::string toAnsi(const QString& text);
