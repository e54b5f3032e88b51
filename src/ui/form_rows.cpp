// The list's commands on its rows (copy, the containing folder, the filter and the names left out) and the
// window's keys.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>

#include "records/log_line.h"
#include "ui/dialogs.h"
#include "ui/event_list_model.h"
#include "ui/filter_bar.h"
#include "ui/qt_text.h"
#include "ui/tform_tarvex.h"
#include "watch/exclude_patterns.h"

namespace {

// Besides the log lines as plain text, the same rows as columns for a spreadsheet.
const QString kTsvMime = QStringLiteral("text/tab-separated-values");

// The shortcut is parented to the window, so it is deleted with it, and it can be found again by
// its object name. With QShortcut's default context, it fires whenever the window is active.
QShortcut* windowKey(QWidget* window, const char* name, const QKeySequence& keys) {
    auto* key = new QShortcut(keys, window);
    key->setObjectName(QString::fromLatin1(name));
    return key;
}

}  // namespace

void TFormTarvex::bindRowCommands() {
    // Every menu command runs inside guarded, the same wrapper that the keys and the double-click
    // below use.
    const auto bindItem = [this](QAction* item, void (TFormTarvex::*handler)()) {
        connect(item, &QAction::triggered, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    bindItem(CopyItem, &TFormTarvex::CopyItemClick);
    bindItem(OpenFolderItem, &TFormTarvex::OpenFolderItemClick);
    bindItem(ShowOnlyItem, &TFormTarvex::ShowOnlyItemClick);
    bindItem(ExcludeNameItem, &TFormTarvex::ExcludeNameItemClick);
    // Ctrl+C in the list copies whole rows, not the one cell the view would copy.
    CopyItem->setShortcut(QKeySequence::Copy);
    // With WidgetShortcut the key fires only while the list has focus, so Ctrl+C in the filter box
    // still copies that box's text. The action must also be added to the list (next line), or the
    // key never reaches it.
    CopyItem->setShortcutContext(Qt::WidgetShortcut);
    RzLWMsg->addAction(CopyItem);
    // This acts on the row that was double-clicked, not on commandRow(); openContainingFolder
    // checks the row's range again.
    connect(RzLWMsg, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        guarded([this, index] {
            if (index.isValid()) {
                openContainingFolder(index.row());
            }
        });
    });

    // The menu's items name their keys; the keys themselves work whether or not the menu was ever opened.
    ClearItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    SaveItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    OpenItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    for (QAction* item : MemoPopupMenu->actions()) {
        item->setShortcutVisibleInContextMenu(true);
    }
    scFilter = windowKey(this, "scFilter", QKeySequence(Qt::CTRL | Qt::Key_F));
    // Save, Open and Clear take their keys from the menu items set just above, so the key an item
    // shows and the key that fires stay the same.
    scSave = windowKey(this, "scSave", SaveItem->shortcut());
    scOpen = windowKey(this, "scOpen", OpenItem->shortcut());
    scClear = windowKey(this, "scClear", ClearItem->shortcut());
    scEscape = windowKey(this, "scEscape", QKeySequence(Qt::Key_Escape));
    // The filter's text is selected, so typing replaces it; Escape (below) empties the filter
    // without moving focus.
    connect(scFilter, &QShortcut::activated, this, [this] {
        filterBar->filterEdit->setFocus(Qt::ShortcutFocusReason);
        filterBar->filterEdit->selectAll();
    });
    connect(scSave, &QShortcut::activated, this, [this] { guarded([this] { SaveItemClick(); }); });
    connect(scOpen, &QShortcut::activated, this, [this] {
        // As the menu: a log is opened into the list only while nothing is watched.
        if (bStart->isEnabled()) {
            guarded([this] { OpenItemClick(); });
        }
    });
    connect(scClear, &QShortcut::activated, this, [this] { guarded([this] { ClearItemClick(); }); });
    connect(scEscape, &QShortcut::activated, this, [this] { filterBar->filterEdit->clear(); });
}

// Selection ranges can overlap and come in any order. The rows of every range are gathered, sorted
// and made unique, so ranges 6–8 and 5–7 give 5, 6, 7, 8, each once and in view order. Without a
// selection model the list is empty.
QList<int> TFormTarvex::selectedRows() const {
    QList<int> rows;
    const QItemSelectionModel* selection = RzLWMsg->selectionModel();
    if (selection == nullptr) {
        return rows;
    }
    for (const QItemSelectionRange& range : selection->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            rows << row;
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int TFormTarvex::commandRow() const {
    const QModelIndex current = RzLWMsg->currentIndex();
    // The current index, not the selection, picks the row that the row commands act on. A row at
    // or past shownRows() counts as no row (-1), which disables those commands in the menu and
    // makes their handlers return.
    return current.isValid() && current.row() < listModel->shownRows() ? current.row() : -1;
}

// Two forms go to the clipboard together: plain text in the daily log's line format, and
// tab-separated cells with the maker column only while that column is shown. View rows are mapped
// to store rows through storeIndex.
void TFormTarvex::CopyItemClick() {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        return;
    }
    const tarvex::RowStore& store = listModel->store();
    const bool makers = !RzLWMsg->header()->isSectionHidden(EventListModel::kMakerColumn);
    std::string lines;
    QString table;
    for (int row : rows) {
        const std::size_t r = listModel->storeIndex(row);
        const std::string_view time = store.text(r, tarvex::kTimeText);
        const std::string_view kind = store.text(r, tarvex::kKindText);
        const std::string_view action = store.text(r, tarvex::kActionText);
        const std::string_view name = store.text(r, tarvex::kNameText);
        // The daily log's own line, with the clipboard's line end instead of the file's CR LF.
        std::string line = tarvex::formatLogLine(store.stateIndex(r), time, kind, action, name);
        // Every trailing CR and LF is stripped and one '\n' is added, so "…\r\n" becomes "…\n".
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        lines += line;
        lines += '\n';
        QStringList cells{fromAnsi(time), fromAnsi(kind), fromAnsi(action), fromAnsi(name)};
        if (makers) {
            cells << listModel->index(row, EventListModel::kMakerColumn).data().toString();
        }
        table += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    // QClipboard::setMimeData takes ownership of this object, so it is not deleted here.
    auto* mime = new QMimeData;
    mime->setText(fromAnsi(lines));
    mime->setData(kTsvMime, table.toUtf8());
    QApplication::clipboard()->setMimeData(mime);
}

// An absolute name is only cleaned. Any other name is joined to the directory box's text: with the
// box showing C:\w and the name sub\a.txt, the result is C:\w\sub\a.txt.
QString TFormTarvex::rowPath(int row) const {
    const std::size_t r = listModel->storeIndex(row);
    const QString name = QDir::fromNativeSeparators(fromAnsi(listModel->store().text(r, tarvex::kNameText)));
    if (QDir::isAbsolutePath(name)) {
        return QDir::toNativeSeparators(QDir::cleanPath(name));
    }
    const QString dir = QDir::fromNativeSeparators(ePath->text());
    return QDir::toNativeSeparators(QDir::cleanPath(dir + QLatin1Char('/') + name));
}

void TFormTarvex::openContainingFolder(int row) {
    // A bad row, including -1 from commandRow(), does nothing.
    if (row < 0 || row >= listModel->shownRows()) {
        return;
    }
    const QString folder = QDir::toNativeSeparators(QFileInfo(rowPath(row)).absolutePath());
    // A folder that is gone gets a message here instead of being handed to openUrl.
    if (!QFileInfo(folder).isDir()) {
        FDialogs->showMessage(tr("找不到目录 \"%1\"。").arg(folder));
        return;
    }
    if (!openUrl(QUrl::fromLocalFile(folder))) {
        FDialogs->showMessage(tr("无法打开 \"%1\"。").arg(folder));
    }
}

void TFormTarvex::OpenFolderItemClick() {
    openContainingFolder(commandRow());
}

void TFormTarvex::ShowOnlyItemClick() {
    const int row = commandRow();
    if (row < 0) {
        return;
    }
    const std::size_t r = listModel->storeIndex(row);
    // The row's name text is put into the filter as stored, not joined to the directory.
    filterBar->filterEdit->setText(fromAnsi(listModel->store().text(r, tarvex::kNameText)));
}

void TFormTarvex::ExcludeNameItemClick() {
    const int row = commandRow();
    if (row < 0) {
        return;
    }
    // The entry's own name, left out wherever it lies below the watched folder (as the presets are).
    const QString name = QFileInfo(QDir::fromNativeSeparators(rowPath(row))).fileName();
    QStringList patterns;
    // The current patterns are read back from FExclude, and the whole list with the new name added
    // is passed on to excludeListEdited.
    const tarvex::watch::ExcludePatterns listed(FExclude);
    for (const std::string& p : listed.patterns()) {
        patterns << fromAnsi(p);
    }
    // An empty name, a name containing ';', or one already listed changes nothing, so choosing the
    // same name twice adds it once.
    if (name.isEmpty() || name.contains(QLatin1Char(';')) || patterns.contains(name)) {
        return;
    }
    patterns << name;
    excludeListEdited(patterns);
}
