// The snapshot's progress while a watch starts, in the status bar.
#include <QStatusBar>

#include "ui/tform_tarvex.h"

void TFormTarvex::SnapshotProgress(std::size_t dirsDone, std::size_t dirsKnown, bool finished) {
    // Called on the wait thread; the queued call runs on the main thread and is dropped with the window.
    QMetaObject::invokeMethod(
        this,
        [this, dirsDone, dirsKnown, finished] {
            if (finished) {
                AppStatusBar->clearMessage();
            } else {
                AppStatusBar->showMessage(
                    QStringLiteral("正在读取目录树: %1 / %2 个目录").arg(dirsDone).arg(dirsKnown));
            }
        },
        Qt::QueuedConnection);
}
