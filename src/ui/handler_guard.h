#pragma once

#include <exception>
#include <utility>

#include "ui/dialogs.h"
#include "ui/qt_text.h"

// Runs one command handler. An exception that escapes it is shown in the default error box and the program
// goes on: Qt does not let exceptions pass through its event loop, so every handler of the window runs
// through here.
template <class F>
void runGuarded(Dialogs& dialogs, F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        dialogs.showError(errorBoxText(fromAnsi(e.what())));
    } catch (...) {
        dialogs.showError(errorBoxText(QStringLiteral("Unknown error")));
    }
}
