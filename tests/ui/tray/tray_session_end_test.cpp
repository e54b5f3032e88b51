#include <QGuiApplication>
#include <QTest>
#include <csignal>

#include "ui/session_end.h"

class SessionEndTest : public QObject {
    Q_OBJECT

private slots:
    // SIGTERM (logout, shutdown) and SIGHUP end the program once, on the main thread, from the event loop.
    void signalsEndOnceOnMainThread() {
        QObject owner;
        int ends = 0;
        bool onMainThread = false;
        installSessionEndHandler(&owner, [&] {
            ++ends;
            onMainThread = QThread::currentThread() == qApp->thread();
        });
        ::raise(SIGTERM);
        QCOMPARE(ends, 0);  // nothing runs inside the signal handler
        QTRY_COMPARE(ends, 1);
        QVERIFY(onMainThread);
        ::raise(SIGHUP);
        ::raise(SIGTERM);
        QGuiApplication::sync();  // the signals are in the pipe: the notifier has read them
        QCOMPARE(ends, 1);
    }

    // The session manager's "die" arrives as a Quit sent to the application: it ends the program (once)
    // instead of going on to close the windows with their question.
    void sessionManagerDieEndsOnce() {
        QObject owner;
        int ends = 0;
        installSessionEndHandler(&owner, [&] { ++ends; });
        QEvent quit(QEvent::Quit);
        QVERIFY(QCoreApplication::sendEvent(qApp, &quit));
        QCOMPARE(ends, 1);
        QCoreApplication::sendEvent(qApp, &quit);
        QCOMPARE(ends, 1);
    }
};

QTEST_GUILESS_MAIN(SessionEndTest)
#include "tray_session_end_test.moc"
