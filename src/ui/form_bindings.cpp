// Which handler each control's event runs. Every handler runs guarded: an error is shown, the program goes
// on.
#include <QAction>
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
}
