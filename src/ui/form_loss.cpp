// The rows of what the watch could not see: changes missed, the watched directory gone and back; and changes
// whose kind the system reported.
#include <QLineEdit>
#include <QStatusBar>
#include <string>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/os_error.h"
#include "records/fixed_texts.h"
#include "ui/event_list_model.h"
#include "ui/qt_text.h"
#include "ui/tform_tarvex.h"
#include "ui/watch_notice.h"
#include "watch/loss_reason_word.h"

namespace {

using tarvex::watch::LossReason;
using tarvex::watch::WatchNotice;

std::string lossText(const WatchNotice& n) {
    const std::string count = n.lost != 0 ? ", 丢失 " + std::to_string(n.lost) + " 个变化" : std::string();
    switch (n.reason) {
        case LossReason::kOverflow:
            return "系统的变化队列溢出" + count;
        case LossReason::kQueueFull:
            return "程序的变化队列已满" + count;
        case LossReason::kWatchLimit:
            return "已达系统的监视数上限, 此目录未被监视";
        case LossReason::kNoPermission:
            return "无权读取, 此目录未被监视";
        case LossReason::kReadFailed:
            return "读取变化失败";
        case LossReason::kRootGone:
            return "监视的目录已不存在, 等它再出现";
        case LossReason::kDirectoryLoop:
            return "同一目录第二次出现, 只监视一次, 不再深入";
    }
    return "变化未能送达";
}

}  // namespace

std::string watchNoticeName(const WatchNotice& notice) {
    std::string what =
        notice.kind == WatchNotice::kWatchResumed ? "目录又出现了, 重新监视" : lossText(notice);
    std::string text = tarvex::utf8ToAnsi(what);
    if (notice.kind == WatchNotice::kChangesLost && notice.reason == LossReason::kReadFailed &&
        notice.systemCode != 0) {
        text += ": " + tarvex::sysErrorMessage(static_cast<int>(notice.systemCode));
    }
    return notice.dir.empty() ? "(" + text + ")" : notice.dir + " (" + text + ")";
}

void TFormTarvex::RecordChangeOfKind(std::string_view actionName, std::string_view name, bool isDir) {
    try {
        FRecorder->RecordChange(*listModel, actionName, name, isDir);
    } catch (const tarvex::Error& e) {
        reportDailyLogFailure(fromAnsi(e.what()));
    }
}

void TFormTarvex::RecordNotice(const WatchNotice& notice) {
    const tarvex::FixedText& action =
        notice.kind == WatchNotice::kWatchResumed ? tarvex::kWatchResumedText : tarvex::kChangesLostText;
    try {
        const bool lost = notice.kind == WatchNotice::kChangesLost;
        FRecorder->RecordNotice(*listModel, tarvex::kNoticeStateIndex, action, watchNoticeName(notice),
                                lost ? tarvex::watch::lossReasonWord(notice.reason) : std::string_view(),
                                lost ? notice.lost : 0);
    } catch (const tarvex::Error& e) {
        reportDailyLogFailure(fromAnsi(e.what()));
    }
}

void TFormTarvex::SnapshotProgress(std::size_t dirsDone, std::size_t dirsKnown, bool finished) {
    // Called on the wait thread; the queued call runs on the main thread and is dropped with the window.
    QMetaObject::invokeMethod(
        this,
        [this, dirsDone, dirsKnown, finished] {
            if (finished) {
                AppStatusBar->clearMessage();
            } else {
                AppStatusBar->showMessage(tr("正在读取目录树: %1 / %2 个目录").arg(dirsDone).arg(dirsKnown));
            }
        },
        Qt::QueuedConnection);
}
