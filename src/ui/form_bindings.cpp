// Which handler each control's event runs. Every handler runs guarded: an error is shown, the program goes
// on.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include "ui/tform_tarvex.h"

void TFormTarvex::bindHandlers() {
    const auto bind = [this](QPushButton* button, void (TFormTarvex::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    bind(BTNSelDir, &TFormTarvex::BTNSelDirClick);
    bind(BTNHelp, &TFormTarvex::BTNHelpClick);
    bind(BTNUpdate, &TFormTarvex::BTNUpdateClick);
    bind(bStart, &TFormTarvex::bStartClick);
    bind(bStop, &TFormTarvex::bStopClick);

    ePath->installEventFilter(this);  // double click: the folder dialog
    connect(ePath, &QLineEdit::textChanged, this, [this] { guarded([this] { ePathChange(); }); });
    // A typed folder is checked when the box is left (Enter, or the focus elsewhere); Start checks it itself,
    // so leaving the box for Start says nothing twice.
    connect(ePath, &QLineEdit::editingFinished, this, [this] {
        if (QApplication::focusWidget() != bStart) {
            guarded([this] { checkTypedFolder(); });
        }
    });
    connect(RecentAction, &QAction::triggered, this, [this] {
        guarded([this] { showRecentFolders(); });
        RecentMenu->popup(ePath->mapToGlobal(QPoint(ePath->width(), ePath->height())) -
                          QPoint(RecentMenu->sizeHint().width(), 0));
    });

    for (QCheckBox* box :
         {ckMonitorFileName, ckMonitorCreationDate, ckMonitorDirName, ckMonitorLastWrite, ckMonitorAttributes,
          ckMonitorSecurity, ckMonitorSize, ckMonitorLastAccess, ckWatchSubTree, ckSetAutoSave,
          ckSetAutoClear, ckSetShowTray, ckSetRember, ckSetJsonLines, ckSetWho}) {
        connect(box, &QCheckBox::clicked, this,
                [this, box] { guarded([this, box] { ckMonitorFileNameClick(box); }); });
    }
    // After the setting has taken the box's state (connected later, so called later).
    connect(ckSetWho, &QCheckBox::clicked, this, [this] { guarded([this] { whoBoxClicked(); }); });
    // The watch reads the subtree box at every arming: it reads the monitor's copy, never the widget.
    connect(ckWatchSubTree, &QCheckBox::toggled, this, [this](bool on) {
        if (FMonitor) {
            FMonitor->setSubtree(on);
        }
    });

    connect(RzLWMsg, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right click on a row outside the selection selects that row, as in a file manager; within the
        // selection it keeps the selection and makes the row the one the commands act on.
        const QModelIndex at = RzLWMsg->indexAt(pos);
        if (at.isValid()) {
            const bool inSelection = RzLWMsg->selectionModel()->isRowSelected(at.row(), QModelIndex());
            RzLWMsg->selectionModel()->setCurrentIndex(
                at, inSelection ? QItemSelectionModel::NoUpdate
                                : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        guarded([this] { MemoPopupMenuPopup(); });
        MemoPopupMenu->popup(RzLWMsg->viewport()->mapToGlobal(pos));
    });
    const auto bindItem = [this](QAction* item, void (TFormTarvex::*handler)()) {
        connect(item, &QAction::triggered, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    bindItem(ClearItem, &TFormTarvex::ClearItemClick);
    bindItem(SaveItem, &TFormTarvex::SaveItemClick);
    bindItem(OpenItem, &TFormTarvex::OpenItemClick);
    bindRowCommands();
}
