// The makers of changes: the "修改者" column and the helper's state, as the monitor tells them.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "platform/errors.h"
#include "ui/dialogs.h"
#include "ui/event_list_model.h"
#include "ui/qt_text.h"
#include "ui/tform_tarvex.h"

namespace {

using tarvex::watch::WhoState;

// Why the helper names nothing, or what it does: the tooltip's text.
QString whoStateText(const WhoState& s) {
    // kEnded, and any value outside the listed cases, leaves the switch and gets the ended text
    // below.
    switch (s.kind) {
        case WhoState::kStarting:
            return TFormTarvex::tr("修改者: 正在启动助手 (可能要输入管理员密码)");
        case WhoState::kRunning:
            // With no lost events only the folder count is shown; otherwise the overflow count is
            // added, for example 3 folders and 2 overflows give both numbers.
            return s.lost == 0 ? TFormTarvex::tr("修改者: 助手在监听, 已知 %1 个目录").arg(s.folders)
                               : TFormTarvex::tr(
                                     "修改者: 助手在监听, 已知 %1 个目录; 系统队列溢出 %2 次, "
                                     "其间的变化没有修改者")
                                     .arg(s.folders)
                                     .arg(s.lost);
        case WhoState::kUnavailable:
            return TFormTarvex::tr("修改者: 不可用");
        case WhoState::kDenied:
            return TFormTarvex::tr("修改者: 不可用, 当前用户无权读取此目录");
        case WhoState::kUnsupported:
            return TFormTarvex::tr("修改者: 不可用, 此目录的文件系统不报告修改者 (如 FUSE, overlayfs)");
        case WhoState::kNoSystem:
            return TFormTarvex::tr("修改者: 不可用, 此系统不报告修改者");
        case WhoState::kEnded:
            break;
    }
    // The helper's own text is appended after a colon only when it is not empty.
    return TFormTarvex::tr("修改者: 助手已结束") +
           (s.text.empty() ? QString() : ": " + QString::fromStdString(s.text));
}

}  // namespace

void TFormTarvex::whoBoxClicked() {
    // The maker column is hidden while FWho is off, and its width is reset to 180 each time it is
    // shown.
    RzLWMsg->header()->setSectionHidden(EventListModel::kMakerColumn, !FSettings.FWho);
    if (FSettings.FWho) {
        RzLWMsg->header()->resizeSection(EventListModel::kMakerColumn, 180);
    }
    FMonitor->setWho(FSettings.FWho);
    if (!FSettings.FWho) {
        // Turning the feature off clears the tooltip, so an old helper state does not stay
        // visible.
        spSkinStatusPanel1->setToolTip(QString());
    }
    serveMonitor();
}

void TFormTarvex::whoStateChanged(const WhoState& state) {
    const QString text = whoStateText(state);
    spSkinStatusPanel1->setToolTip(text);
    // Only the starting and running states name makers; any other state shows the notice, at most
    // once, because this file never clears FWhoNoticeShown.
    const bool names = state.kind == WhoState::kStarting || state.kind == WhoState::kRunning;
    if (!names && !FWhoNoticeShown) {
        // Rows go on being recorded as before; the column stays empty.
        FWhoNoticeShown = true;
        // The queued call opens the message box after this handler returns instead of inside the
        // signal that called it; the text is captured by value.
        QMetaObject::invokeMethod(
            this, [this, text] { FDialogs->showMessage(text); }, Qt::QueuedConnection);
    }
}

std::uint64_t TFormTarvex::lastRowKey() {
    return listModel->lastRowKey();
}

void TFormTarvex::rowNamed(std::uint64_t key, const tarvex::watch::Maker& maker) {
    // The maker's text is converted from the system code page and stored in the row with that key.
    listModel->setMaker(key, fromAnsi(maker.text()));
}
