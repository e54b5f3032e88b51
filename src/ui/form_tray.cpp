// The tray menu's commands, the hot key and the end of the session.
#include <QCoreApplication>
#include <QPushButton>
#include <QtGlobal>
#include <exception>

#include "ui/qt_text.h"
#include "ui/tform_tarvex.h"
#include "ui/tray_icon.h"

namespace {

constexpr int kVirtualKeyM = 0x4D;

}  // namespace

void TFormTarvex::NShowClick() {
    TrayIcon->restore();
}

void TFormTarvex::NExitClick() {
    if (bStop->isEnabled()) {
        bStopClick();
    }
    // A hidden window (minimised to the tray, or hidden by the hot key) does not end the program by closing:
    // once the question is answered "yes", end it here.
    if (close()) {
        QCoreApplication::exit(0);
    }
}

void TFormTarvex::WMHotKey(int virtualKey) {
    if (virtualKey != kVirtualKeyM) {
        return;
    }
    // A window minimised to the tray still counts as shown: this press hides it for good.
    if (isVisible() || TrayIcon->isMinimisedToTray()) {
        // Hidden first, so that removing the icon does not hand a minimised window its taskbar button back.
        TrayIcon->hideWindow();
        if (!FSettings.FShowTray) {
            TrayIcon->setEnabled(false);
        }
    } else {
        TrayIcon->setEnabled(true);
        if (isMinimized()) {
            setWindowState(windowState() & ~Qt::WindowMinimized);
        }
        show();
        raise();
        activateWindow();
    }
}

void TFormTarvex::WMQueryEndSession() {
    FEndingSession = true;
    // End the watch as Stop does, so that the wait thread never reaches a window that is going; every line it
    // has already written to the daily log stays there.
    try {
        bStopClick();
    } catch (const std::exception& e) {
        // The session ends all the same. No dialog now: it would hold up the end of the session, and the
        // desktop goes away under it. Qt's log is standard error, or on Windows without a console the
        // debugger's output.
        qWarning("QimTarvex: the watch did not stop cleanly as the session ended: %s",
                 qUtf8Printable(fromAnsi(e.what())));
    }
    // The window's place is remembered as at a close, without a message for the same reason.
    try {
        saveWindowPlace();
    } catch (const std::exception& e) {
        qWarning("QimTarvex: the window's place was not saved as the session ended: %s",
                 qUtf8Printable(fromAnsi(e.what())));
    }
    // Not quit(): that would send close events, and with them the close question.
    QCoreApplication::exit(0);
}
