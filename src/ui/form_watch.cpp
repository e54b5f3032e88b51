// Start and Stop, and the watch session's way back into the window.
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <thread>

#include "platform/errors.h"
#include "ui/dialogs.h"
#include "ui/event_list_model.h"
#include "ui/qt_text.h"
#include "ui/tform_tarvex.h"
#include "watch/notify_filter.h"

void TFormTarvex::bStartClick() {
    tarvex::watch::EventBoxes boxes;
    boxes.fileName = ckMonitorFileName->isChecked();
    boxes.dirName = ckMonitorDirName->isChecked();
    boxes.attributes = ckMonitorAttributes->isChecked();
    boxes.size = ckMonitorSize->isChecked();
    boxes.lastWrite = ckMonitorLastWrite->isChecked();
    boxes.lastAccess = ckMonitorLastAccess->isChecked();
    boxes.creation = ckMonitorCreationDate->isChecked();
    boxes.security = ckMonitorSecurity->isChecked();
    const std::uint32_t filter = tarvex::watch::buildNotifyFilter(boxes);
    if (filter == 0) {
        FDialogs->showMessage(FMsgNoFilter);
        return;
    }
    // The autoclear setting decides whether a new watch starts on an empty list.
    if (FSettings.FAutoClear) {
        clearList();
    }
    FSubTree = ckWatchSubTree->isChecked();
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
        const std::string dir = toAnsi(ePath->text());
        FWatch->setExclusions(FExclude);
        FWatch->announceStart();
        QEventLoop loop;
        std::thread worker([&] {
            result = FWatch->start(dir, filter);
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
    ePath->setEnabled(false);
    // Rows join their names to the directory box's text: it must keep showing the watched directory.
    BTNSelDir->setEnabled(false);
    bStart->setEnabled(false);
    bStop->setEnabled(true);
    bStop->setFocus();  // not on to the next control in the tab order (升级), which Enter would then press
    if (FSettings.FWho) {
        startWho();
    }
}

void TFormTarvex::bStopClick() {
    if (!FWatch->running()) {
        return;
    }
    FWatch->stop();
    stopWho();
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

void TFormTarvex::wakeMainThread() {
    // Called on the wait thread; the queued call runs on the main thread and is dropped with the window.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FWatch) {
                FWatch->serveCallOvers();
            }
        },
        Qt::QueuedConnection);
}
