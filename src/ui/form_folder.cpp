// The directory box: typed, pasted, dropped or recent folders, checked as the folder chooser checks them.
#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>

#include "ui/dialogs.h"
#include "ui/qt_text.h"
#include "ui/tform_tarvex.h"

namespace {

// The one local folder a drag carries, or nothing.
std::optional<QString> draggedFolder(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) {
        return std::nullopt;
    }
    const QUrl url = mime->urls().front();
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isDir()) {
        return std::nullopt;
    }
    return QDir::toNativeSeparators(QDir::cleanPath(url.toLocalFile()));
}

}  // namespace

QString TFormTarvex::folderRefusal(const QString& dir) {
    // The folder is watched, remembered and logged by its name in the system code page: a name that the code
    // page cannot hold would come back as "?" and name another folder or none.
    if (fromAnsi(toAnsi(dir)) != dir) {
        return tr("无法监视此目录: 它的名字含有系统代码页无法表示的字符。\n%1").arg(dir);
    }
    if (!QFileInfo(dir).isDir()) {
        return tr("找不到目录 \"%1\"。").arg(dir);
    }
    return {};
}

void TFormTarvex::folderChosen(const QString& dir) {
    const QString refusal = folderRefusal(dir);
    if (!refusal.isEmpty()) {
        FDialogs->showMessage(refusal);
        return;
    }
    ePath->setText(dir);  // raises the change handler only when the text differs
}

bool TFormTarvex::checkTypedFolder() {
    const QString dir = ePath->text();
    if (dir.isEmpty()) {
        return true;
    }
    const QString refusal = folderRefusal(dir);
    if (!refusal.isEmpty()) {
        FDialogs->showMessage(refusal);
    }
    return refusal.isEmpty();
}

void TFormTarvex::showRecentFolders() {
    RecentMenu->clear();
    for (const std::string& dir : FSettings.FRecentDirs) {
        const QString text = fromAnsi(dir);
        QAction* a = RecentMenu->addAction(text);
        a->setData(text);
        connect(a, &QAction::triggered, this,
                [this, text] { guarded([this, text] { folderChosen(text); }); });
    }
    RecentAction->setEnabled(!FSettings.FRecentDirs.empty());
}

void TFormTarvex::rememberWatchedFolder() {
    if (!tarvex::rememberRecentDir(FSettings, toAnsi(ePath->text()))) {
        return;
    }
    showRecentFolders();
    if (FSettings.FRememberSet) {
        tarvex::SaveRecentDirs(iniPath(), FSettings);
    }
}

void TFormTarvex::dragEnterEvent(QDragEnterEvent* event) {
    if (ePath->isEnabled() && draggedFolder(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TFormTarvex::dragMoveEvent(QDragMoveEvent* event) {
    if (ePath->isEnabled() && draggedFolder(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TFormTarvex::dropEvent(QDropEvent* event) {
    const std::optional<QString> dir = draggedFolder(event->mimeData());
    if (!ePath->isEnabled() || !dir) {
        return;
    }
    event->acceptProposedAction();
    guarded([this, &dir] { folderChosen(*dir); });
}
