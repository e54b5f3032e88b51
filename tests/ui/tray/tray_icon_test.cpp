#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include "ui/tray_icon.h"

namespace {

QIcon solidIcon(Qt::GlobalColor color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

}  // namespace

class TrayIconTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        window_ = new QWidget;
        window_->resize(300, 200);
        tray_ = new TarvexTrayIcon(window_, solidIcon(Qt::blue), solidIcon(Qt::green), solidIcon(Qt::red));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }
    void cleanup() { delete window_; }  // takes the tray icon with it

    void menuAndHint() {
        QMenu* menu = tray_->TrayPopupMenu();
        QCOMPARE(menu->objectName(), QStringLiteral("TrayPopupMenu"));
        const auto actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0], tray_->NShow());
        QCOMPARE(actions[0]->objectName(), QStringLiteral("NShow"));
        QCOMPARE(actions[0]->text(), QStringLiteral("显示(&S)"));
        QVERIFY(!actions[0]->icon().isNull());
        QCOMPARE(actions[1]->objectName(), QStringLiteral("N2"));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2], tray_->NExit());
        QCOMPARE(actions[2]->objectName(), QStringLiteral("NExit"));
        QCOMPARE(actions[2]->text(), QStringLiteral("退出(&E)"));
        QCOMPARE(tray_->systemTrayIcon()->toolTip(), QStringLiteral("QimTarvex " TARVEX_PROJECT_VERSION));
        QCOMPARE(tray_->systemTrayIcon()->contextMenu(), menu);
        QCOMPARE(tray_->parent(), window_);
    }

    // Menu commands arrive after the menu has closed (queued), once per choice.
    void menuCommandsReachTheWindow() {
        QSignalSpy shown(tray_, &TarvexTrayIcon::showClicked);
        QSignalSpy exited(tray_, &TarvexTrayIcon::exitClicked);
        tray_->NShow()->trigger();
        QCOMPARE(shown.count(), 0);
        QTRY_COMPARE(shown.count(), 1);
        tray_->NExit()->trigger();
        QTRY_COMPARE(exited.count(), 1);
        QCOMPARE(shown.count(), 1);
    }

    // The icon is in the notification area from the start; enabling shows it and disabling removes it at
    // once.
    void enabledShowsAndRemovesTheIcon() {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            QSKIP("no system tray on this display");
        }
        QSystemTrayIcon* icon = tray_->systemTrayIcon();
        QVERIFY(tray_->isEnabled());
        QVERIFY(icon->isVisible());
        QTRY_VERIFY(icon->geometry().isValid());
        tray_->setEnabled(false);
        QVERIFY(!icon->isVisible());
        QTRY_VERIFY(!icon->geometry().isValid());
        tray_->setEnabled(false);
        QVERIFY(!tray_->isEnabled());
        tray_->setEnabled(true);
        QVERIFY(icon->isVisible());
        QTRY_VERIFY(icon->geometry().isValid());
    }

    void minimiseHidesTaskbarButtonAndDoubleClickRestores() {
        window_->showMinimized();
        QTRY_VERIFY(!window_->isVisible());
        QVERIFY(tray_->isMinimisedToTray());

        emit tray_->systemTrayIcon()->activated(QSystemTrayIcon::Trigger);  // a single click does nothing
        QGuiApplication::sync();  // what the click and the window system set going has happened
        QVERIFY(!window_->isVisible());

        emit tray_->systemTrayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->isMinimized());
        QVERIFY(!tray_->isMinimisedToTray());
    }

    // A StatusNotifierItem host reports a double click as two single activations.
    void twoQuickSingleActivationsRestore() {
        window_->showMinimized();
        QTRY_VERIFY(tray_->isMinimisedToTray());
        emit tray_->systemTrayIcon()->activated(QSystemTrayIcon::Trigger);
        emit tray_->systemTrayIcon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->isMinimized());
    }

    void minimiseIsOrdinaryWhileDisabled() {
        tray_->setEnabled(false);
        window_->showMinimized();
        QGuiApplication::sync();  // what the click and the window system set going has happened
        QVERIFY(window_->isVisible());
        QVERIFY(window_->isMinimized());
        QVERIFY(!tray_->isMinimisedToTray());
    }

    // A desktop without a notification area (no tray host): the window stays on the taskbar, minimised, or it
    // could not be reached again.
    void minimiseIsOrdinaryWithoutATrayHost() {
        tray_->hostAvailable = [] { return false; };
        window_->showMinimized();
        QGuiApplication::sync();  // what the click and the window system set going has happened
        QVERIFY(window_->isVisible());
        QVERIFY(window_->isMinimized());
        QVERIFY(!tray_->isMinimisedToTray());
    }

    // Removing the icon of a window minimised to the tray gives the window its taskbar button back.
    void disablingBringsMinimisedWindowBack() {
        window_->showMinimized();
        QTRY_VERIFY(tray_->isMinimisedToTray());
        tray_->setEnabled(false);
        QVERIFY(window_->isVisible());
        QVERIFY(window_->isMinimized());
    }

    // Only the hot key shows a window it hid: restore (double click, "显示(&S)") leaves it hidden, whether it
    // was shown or minimised to the tray when hidden.
    void restoreNeverShowsWindowHiddenByHotKey_data() {
        QTest::addColumn<bool>("minimisedFirst");
        QTest::newRow("shown") << false;
        QTest::newRow("minimised to the tray") << true;
    }
    void restoreNeverShowsWindowHiddenByHotKey() {
        QFETCH(bool, minimisedFirst);
        if (minimisedFirst) {
            window_->showMinimized();
            QTRY_VERIFY(tray_->isMinimisedToTray());
        }
        tray_->hideWindow();
        QVERIFY(!window_->isVisible());
        QVERIFY(!tray_->isMinimisedToTray());
        emit tray_->systemTrayIcon()->activated(QSystemTrayIcon::DoubleClick);
        tray_->restore();
        QGuiApplication::sync();  // what the click and the window system set going has happened
        QVERIFY(!window_->isVisible());
    }

    void restoreBringsShownWindowForward() {
        window_->lower();
        tray_->restore();
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->isMinimized());
    }

private:
    QWidget* window_ = nullptr;
    TarvexTrayIcon* tray_ = nullptr;
};

QTEST_MAIN(TrayIconTest)
#include "tray_icon_test.moc"
