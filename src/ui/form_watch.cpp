// Start and Stop, and the monitor's way back into the window.
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <thread>

#include "monitor/monitor_options.h"
#include "platform/errors.h"
#include "ui/dialogs.h"
#include "ui/event_list_model.h"
#include "ui/qt_text.h"
#include "ui/tform_tarvex.h"

void TFormTarvex::bStartClick() {
    // What the settings give, and over it what the window's controls show.
    tarvex::MonitorOptions options = tarvex::monitorOptions(FSettings, FDataLocation.logHome);
    options.events.fileName = ckMonitorFileName->isChecked();
    options.events.dirName = ckMonitorDirName->isChecked();
    options.events.attributes = ckMonitorAttributes->isChecked();
    options.events.size = ckMonitorSize->isChecked();
    options.events.lastWrite = ckMonitorLastWrite->isChecked();
    options.events.lastAccess = ckMonitorLastAccess->isChecked();
    options.events.creation = ckMonitorCreationDate->isChecked();
    options.events.security = ckMonitorSecurity->isChecked();
    if (options.notifyFilter() == 0) {
        FDialogs->showMessage(FMsgNoFilter);
        return;
    }
    // A typed or pasted folder is refused here as the chooser refuses it, naming it.
    if (!checkTypedFolder()) {
        return;
    }
    options.dir = toAnsi(ePath->text());
    options.subtree = ckWatchSubTree->isChecked();
    options.exclude = FExclude;
    // The autoclear setting decides whether a new watch starts on an empty list.
    if (FSettings.FAutoClear) {
        clearList();
    }
    FPictureTaken = false;
    tarvex::watch::StartResult result;
    {
        // Watching a large tree starts with a walk over all its folders: show that the program is busy.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        struct RestoreCursor {
            ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
        } restoreCursor;
        // Watching a tree means a watch per folder: done off the main thread, so that the window keeps
        // painting. User input waits until Start has returned; the end of the session or a signal may still
        // stop it meanwhile, which cancels the start.
        FMonitor->announceStart();
        QEventLoop loop;
        std::thread worker([&] {
            result = FMonitor->start(options);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker.join();
    }
    if (!result.started()) {
        AppStatusBar->clearMessage();  // the set-up's progress, if it got that far
    }
    if (result.outcome == tarvex::watch::StartResult::kCancelled) {
        return;  // stopped while starting: the program is on its way out
    }
    if (!result.started()) {
        if (result.beep) {
            QApplication::beep();
        }
        FDialogs->showMessage(fromAnsi(result.errorText));
        return;
    }
    FDailyLogFailureShown = false;
    rememberWatchedFolder();
    ePath->setEnabled(false);
    // Rows join their names to the directory box's text: it must keep showing the watched directory.
    BTNSelDir->setEnabled(false);
    bStart->setEnabled(false);
    bStop->setEnabled(true);
    bStop->setFocus();  // not on to the next control in the tab order (升级), which Enter would then press
}

void TFormTarvex::bStopClick() {
    // A Start still setting up a large tree is cancelled as well (the end of the session or a signal may come
    // while it runs): the program ends at once, not after the walk.
    const bool wasRunning = FMonitor->running();
    FMonitor->stop();
    if (!wasRunning) {
        return;
    }
    serveMonitor();
    spSkinStatusPanel1->setToolTip(QString());  // the helper ended with the watch
    ePath->setEnabled(true);
    BTNSelDir->setEnabled(true);
    bStart->setEnabled(true);
    bStop->setEnabled(false);
}

void TFormTarvex::reportDailyLogFailure(const QString& text) {
    if (FDailyLogFailureShown) {
        return;
    }
    FDailyLogFailureShown = true;
    // Not inside the decode pass: the wait thread is blocked until it returns.
    QMetaObject::invokeMethod(
        this, [this, text] { FDialogs->showError(errorBoxText(text)); }, Qt::QueuedConnection);
}

void TFormTarvex::error(const std::string& text) {
    reportDailyLogFailure(fromAnsi(text));
}

void TFormTarvex::wake() {
    // Called on the monitor's threads; the queued call runs on the main thread and is dropped with the
    // window.
    QMetaObject::invokeMethod(
        this, [this] { guarded([this] { serveMonitor(); }); }, Qt::QueuedConnection);
}

void TFormTarvex::serveMonitor() {
    if (!FMonitor) {
        return;
    }
    FMonitor->serve();
    // Only while rows wait for their makers: a window that watches nothing sleeps.
    if (!FMonitor->needsServeSoon()) {
        serveTimer_->stop();
    } else if (!serveTimer_->isActive()) {
        serveTimer_->start();
    }
}
