// The event list's menu: Clear, Save and Open, and which of the commands on rows apply.
#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>

#include "records/log_file.h"
#include "ui/dialogs.h"
#include "ui/event_list_model.h"
#include "ui/qt_text.h"
#include "ui/tform_tarvex.h"

namespace {
const QString kLogFilter = QStringLiteral("Log files (*.log)");
}

// Each item is enabled as the menu opens. Pending rows are flushed first, so the row count that
// enables Clear and Save includes every event received so far. Open follows the Start button, so a
// log can be loaded only while nothing is watched.
void TFormTarvex::MemoPopupMenuPopup() {
    listModel->flushPending();
    const bool hasRows = listModel->rows() > 0;
    ClearItem->setEnabled(hasRows);
    SaveItem->setEnabled(hasRows);
    OpenItem->setEnabled(bStart->isEnabled());
    CopyItem->setEnabled(RzLWMsg->selectionModel()->hasSelection());
    const bool onRow = commandRow() >= 0;
    OpenFolderItem->setEnabled(onRow);
    ShowOnlyItem->setEnabled(onRow);
    ExcludeNameItem->setEnabled(onRow);
}

void TFormTarvex::ClearItemClick() {
    clearList();
}

// Besides emptying the model, this tells the monitor (when there is one) that its rows are gone
// and hides the header's sort indicator.
void TFormTarvex::clearList() {
    listModel->clear();
    if (FMonitor) {
        FMonitor->rowsCleared();
    }
    RzLWMsg->header()->setSortIndicatorShown(false);
}

void TFormTarvex::SaveItemClick() {
    // An empty list is never written; this also covers the Save key, which calls this method
    // without checking.
    if (listModel->rows() == 0) {
        return;
    }
    const std::optional<QString> chosen =
        FDialogs->chooseSaveFile(fromAnsi(FMonitor->dailyLogName()), kLogFilter);
    if (!chosen) {
        return;
    }
    // Replacing a file the user may not mean to lose needs a yes.
    if (QFileInfo::exists(*chosen) && !FDialogs->askYesNo(tr("%1 已存在。\n要替换它吗?").arg(*chosen))) {
        return;
    }
    tarvex::saveLogFile(toAnsi(*chosen), listModel->store());
}

void TFormTarvex::OpenItemClick() {
    const std::optional<QStringList> chosen =
        FDialogs->chooseOpenFiles(fromAnsi(FDataLocation.logHome) + QStringLiteral("Log"), kLogFilter);
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    // The list is emptied first, so afterwards it holds only the opened log's rows.
    clearList();
    tarvex::openLogFile(toAnsi(chosen->front()), *listModel);
}
