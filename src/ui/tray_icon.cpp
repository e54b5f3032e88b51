#include "ui/tray_icon.h"

#include "ui/product_links.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

TarvexTrayIcon::TarvexTrayIcon(QWidget* mainWindow, const QIcon& icon, const QIcon& showIcon,
                               const QIcon& exitIcon)
    : QObject(mainWindow),
      hostAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      window_(mainWindow),
      tray_(new QSystemTrayIcon(icon, this)),
      menu_(new QMenu) {
    setObjectName(QStringLiteral("TrayIcon"));
    tray_->setToolTip(QStringLiteral("QimTarvex ") + QString::fromLatin1(programVersion()));

    menu_->setObjectName(QStringLiteral("TrayPopupMenu"));
    show_ = menu_->addAction(showIcon, tr("显示(&S)"));
    show_->setObjectName(QStringLiteral("NShow"));
    QAction* separator = menu_->addSeparator();
    separator->setObjectName(QStringLiteral("N2"));
    exit_ = menu_->addAction(exitIcon, tr("退出(&E)"));
    exit_->setObjectName(QStringLiteral("NExit"));
    tray_->setContextMenu(menu_);

    // Menu commands run once the menu has closed: the exit command asks a modal question.
    connect(show_, &QAction::triggered, this, &TarvexTrayIcon::showClicked, Qt::QueuedConnection);
    connect(exit_, &QAction::triggered, this, &TarvexTrayIcon::exitClicked, Qt::QueuedConnection);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) {
            restore();
        } else if (reason == QSystemTrayIcon::Trigger) {
            // Notification areas that speak StatusNotifierItem (KDE, GNOME's AppIndicator) report a double
            // click as two single activations: two in quick succession are a double click.
            if (lastTrigger_.isValid() && lastTrigger_.elapsed() <= QApplication::doubleClickInterval()) {
                lastTrigger_.invalidate();
                restore();
            } else {
                lastTrigger_.start();
            }
        }
    });

    window_->installEventFilter(this);
    setEnabled(true);
}

TarvexTrayIcon::~TarvexTrayIcon() {
    delete tray_;  // the icon leaves the notification area before its menu goes
    tray_ = nullptr;
    delete menu_;
}

void TarvexTrayIcon::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    tray_->setVisible(enabled);
    if (!enabled && minimisedToTray_) {
        // Without the icon a window hidden on minimising could not be reached again: give it its taskbar
        // button back, still minimised.
        minimisedToTray_ = false;
        window_->showMinimized();
    }
}

void TarvexTrayIcon::restore() {
    if (menu_->isVisible()) {
        return;
    }
    if (!window_->isVisible() && !minimisedToTray_) {
        return;  // hidden by the hot key: only the hot key shows it again
    }
    minimisedToTray_ = false;
    if (window_->isMinimized()) {
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void TarvexTrayIcon::hideWindow() {
    minimisedToTray_ = false;
    window_->hide();
}

bool TarvexTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::WindowStateChange && enabled_ && window_->isMinimized() &&
            hostAvailable()) {
            // Hide once the state change has been handled, so the window system sees a minimised window go.
            QTimer::singleShot(0, this, [this] {
                if (enabled_ && window_->isMinimized() && window_->isVisible()) {
                    minimisedToTray_ = true;
                    window_->hide();
                }
            });
        } else if (event->type() == QEvent::Show) {
            minimisedToTray_ = false;
        }
    }
    return QObject::eventFilter(watched, event);
}
