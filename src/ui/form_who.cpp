// The makers of changes: the attribution helper beside a watch, the "修改者" column, the helper's state.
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
    switch (s.kind) {
        case WhoState::kStarting:
            return TFormTarvex::tr("修改者: 正在启动助手 (可能要输入管理员密码)");
        case WhoState::kRunning:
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
    return TFormTarvex::tr("修改者: 助手已结束") +
           (s.text.empty() ? QString() : ": " + QString::fromStdString(s.text));
}

}  // namespace

void TFormTarvex::whoBoxClicked() {
    RzLWMsg->header()->setSectionHidden(EventListModel::kMakerColumn, !FSettings.FWho);
    if (FSettings.FWho) {
        RzLWMsg->header()->resizeSection(EventListModel::kMakerColumn, 180);
    }
    if (FSettings.FWho && FWatch && FWatch->running() && !FWhoLink) {
        startWho();
    } else if (!FSettings.FWho) {
        stopWho();
    }
}

void TFormTarvex::startWho() {
    stopWho();
    FWhoRows = std::make_unique<tarvex::WhoRows>(
        tarvex::WhoRows::Hooks{[this] { return listModel->lastRowKey(); },
                               [this](std::uint64_t key, const tarvex::watch::Maker& maker) {
                                   listModel->setMaker(key, fromAnsi(maker.text()));
                               }});
    FRecorder->FWho = FWhoRows.get();
    // The link's thread asks for the main thread; the queued call is dropped with the window.
    FWhoLink = std::make_unique<tarvex::watch::WhoLink>(toAnsi(ePath->text()), [this] {
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { serveWho(); }); }, Qt::QueuedConnection);
    });
    if (!whoTimer_) {
        whoTimer_ = new QTimer(this);
        whoTimer_->setInterval(250);
        connect(whoTimer_, &QTimer::timeout, this, [this] { guarded([this] { serveWho(); }); });
    }
    whoTimer_->start();
    serveWho();
}

void TFormTarvex::stopWho() {
    if (whoTimer_) {
        whoTimer_->stop();
    }
    FWhoLink.reset();
    if (FWhoRows) {
        try {
            FRecorder->WriteHeldJson(true);
        } catch (const tarvex::Error& e) {
            reportDailyLogFailure(fromAnsi(e.what()));
        }
        FRecorder->FWho = nullptr;
        FWhoRows.reset();
    }
    FWhoStateShown = -1;
    spSkinStatusPanel1->setToolTip(QString());
}

void TFormTarvex::serveWho() {
    if (!FWhoLink) {
        return;
    }
    FWhoRows->recordsArrived(FWhoLink->take());
    try {
        FRecorder->WriteHeldJson();
    } catch (const tarvex::Error& e) {
        reportDailyLogFailure(fromAnsi(e.what()));
    }
    const WhoState state = FWhoLink->state();
    const int shown = static_cast<int>(state.kind) * 1000003 + static_cast<int>(state.lost % 1000);
    if (shown == FWhoStateShown) {
        return;
    }
    FWhoStateShown = shown;
    const QString text = whoStateText(state);
    spSkinStatusPanel1->setToolTip(text);
    const bool names = state.kind == WhoState::kStarting || state.kind == WhoState::kRunning;
    if (!names && !FWhoNoticeShown) {
        // Rows go on being recorded as before; the column stays empty.
        FWhoNoticeShown = true;
        QMetaObject::invokeMethod(
            this, [this, text] { FDialogs->showMessage(text); }, Qt::QueuedConnection);
    }
}
