#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// The window's notification-area icon with its menu TrayPopupMenu ("显示(&S)", "退出(&E)"). While enabled the
// icon is shown and minimising the window hides its taskbar button; a left double click or NShow runs the
// restore operation, which never shows a window hidden by the hot key.
class TarvexTrayIcon : public QObject {
    Q_OBJECT
public:
    // A child of mainWindow (goes with it); the icon is shown at once.
    TarvexTrayIcon(QWidget* mainWindow, const QIcon& icon, const QIcon& showIcon, const QIcon& exitIcon);
    ~TarvexTrayIcon() override;

    // Shows (true) or removes (false) the icon at once; the same value again does nothing.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }

    // The restore operation: restores a minimised window and brings it to the front; nothing while the menu
    // is open; never shows a window that is hidden (not minimised).
    void restore();

    // The window is minimised and, the icon being enabled, hidden from the taskbar: it still counts as shown
    // for the hot key, whose next press takes the hide step.
    bool isMinimisedToTray() const { return minimisedToTray_; }
    // The hot key's hide step: hides the window (also one minimised to the tray) so that only the hot key
    // shows it again; restore() leaves it hidden.
    void hideWindow();

    QMenu* TrayPopupMenu() const { return menu_; }
    QAction* NShow() const { return show_; }
    QAction* NExit() const { return exit_; }
    QSystemTrayIcon* systemTrayIcon() const { return tray_; }

    // Whether the desktop has a notification area to show the icon in. Without one, minimising stays
    // ordinary: a window hidden from the taskbar could not be reached again. Tests stand in for a desktop.
    std::function<bool()> hostAvailable;

signals:
    void showClicked();  // NShow chosen: the window runs NShowClick
    void exitClicked();  // NExit chosen: the window runs NExitClick

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;  // hide-on-minimise

private:
    QWidget* window_;
    QSystemTrayIcon* tray_;
    QMenu* menu_;
    QAction* show_;
    QAction* exit_;
    bool enabled_ = false;
    bool minimisedToTray_ = false;
    QElapsedTimer lastTrigger_;  // the last single activation, for hosts that never report a double click
};
