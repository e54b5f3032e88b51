// The progress of the watch set-up and of the snapshot while a watch starts, in the status bar.
#include <QStatusBar>

#include "ui/dialogs.h"
#include "ui/tform_tarvex.h"

void TFormTarvex::setupProgress(std::size_t dirsDone, std::size_t dirsKnown) {
    // Called on the thread that runs Start; the queued call runs on the main thread, which keeps turning its
    // event loop until Start has returned. The snapshot's progress follows and replaces it; a Start that
    // fails clears it.
    QMetaObject::invokeMethod(
        this,
        [this, dirsDone, dirsKnown] {
            AppStatusBar->showMessage(tr("正在监视目录树: %1 / %2 个目录").arg(dirsDone).arg(dirsKnown));
        },
        Qt::QueuedConnection);
}

void TFormTarvex::pictureProgress(std::size_t dirsDone, std::size_t dirsKnown, bool finished) {
    // Called on the wait thread; the queued call runs on the main thread and is dropped with the window.
    QMetaObject::invokeMethod(
        this,
        [this, dirsDone, dirsKnown, finished] {
            if (finished) {
                FPictureTaken = true;
                AppStatusBar->clearMessage();
                // Scripts that run the program wait for this line to make changes.
                statusToScripts(QStringLiteral("the tree is read"));
            } else {
                AppStatusBar->showMessage(tr("正在读取目录树: %1 / %2 个目录").arg(dirsDone).arg(dirsKnown));
            }
        },
        Qt::QueuedConnection);
}

void TFormTarvex::pollingInterval(std::size_t folders, unsigned seconds) {
    // Called on the wait thread; the queued call runs on the main thread and is dropped with the window.
    QMetaObject::invokeMethod(
        this,
        [this, folders, seconds] {
            if (folders == 0) {
                AppStatusBar->clearMessage();
            } else {
                AppStatusBar->showMessage(
                    QStringLiteral("轮询 %1 个目录 (其文件系统不报告别处的变化): 每 %2 秒比较一次")
                        .arg(folders)
                        .arg(seconds));
            }
        },
        Qt::QueuedConnection);
}
