/*
 * Builds the strip above the event list: a filter box, a checkable pause button, and an exclude
 * button whose menu edits a list of name patterns. The preset, edit and clear actions each build a
 * new list from the stored exclude_ and emit excludeListEdited, but none of them changes exclude_.
 * The receiver is expected to call showExcludeList back, which stores the list, relabels the
 * button and sets the presets' ticks. The constructor installs a dialog as askExcludeText, which
 * can be replaced afterwards, and ends by showing an empty list.
 */
#include "ui/filter_bar.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>

// Builds a fresh list on each call, with captions translated at call time. Its order must match
// presetActions, because showExcludeList pairs the two by index.
QList<FilterBar::Preset> FilterBar::presets() {
    return {
        {tr("版本控制目录 (.git .svn .hg .bzr CVS)"), {".git", ".svn", ".hg", ".bzr", "CVS"}},
        {tr("node_modules 目录"), {"node_modules"}},
        {tr("编辑器的临时文件 (*.swp *~ .#* *.tmp)"), {"*.swp", "*.swo", "*~", ".#*", "#*#", "*.tmp"}},
        {tr("Office 的锁定和临时文件 (~$* .~lock.*#)"), {"~$*", "~*.tmp", ".~lock.*#"}},
    };
}

FilterBar::FilterBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FilterBar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 2, 5, 2);
    row->setSpacing(6);

    caption = new QLabel(tr("筛选:"), this);
    caption->setObjectName(QStringLiteral("lbFilter"));
    filterEdit = new QLineEdit(this);
    filterEdit->setObjectName(QStringLiteral("eFilter"));
    filterEdit->setClearButtonEnabled(true);
    filterEdit->setPlaceholderText(tr("输入文字只显示含有它的记录(时间、类型、动作或名称)"));
    filterEdit->setToolTip(tr("不分大小写;清空即显示全部记录。保存时总是写入全部记录"));
    caption->setBuddy(filterEdit);

    pauseButton = new QPushButton(tr("暂停"), this);
    pauseButton->setObjectName(QStringLiteral("bPause"));
    pauseButton->setCheckable(true);
    pauseButton->setToolTip(tr("暂停列表的滚动;新记录照常记录和保存,继续时显示"));
    pauseButton->setFixedWidth(60);

    excludeButton = new QPushButton(tr("排除..."), this);
    excludeButton->setObjectName(QStringLiteral("bExclude"));
    excludeButton->setMinimumWidth(60);
    excludeMenu = new QMenu(excludeButton);
    excludeMenu->setObjectName(QStringLiteral("ExcludeMenu"));
    excludeMenu->setToolTipsVisible(true);
    // One checkable action per preset, appended to presetActions in the same order as presets().
    for (const Preset& preset : presets()) {
        QAction* a = excludeMenu->addAction(preset.caption);
        a->setCheckable(true);
        a->setToolTip(preset.patterns.join(QStringLiteral(";")));
        presetActions << a;
        // The lambda starts from the current exclude_ and removes every copy of the preset's
        // patterns, so ticking twice never duplicates them; ticking then appends them. For
        // example, with {"*.log", "node_modules"}, ticking the node_modules preset gives the same
        // list, and unticking gives {"*.log"}, even if the name was typed by hand.
        connect(a, &QAction::triggered, this, [this, patterns = preset.patterns](bool on) {
            QStringList list = exclude_;
            for (const QString& p : patterns) {
                list.removeAll(p);
            }
            if (on) {
                list << patterns;
            }
            emit excludeListEdited(list);
        });
    }
    excludeMenu->addSeparator();
    editExcludeAction = excludeMenu->addAction(tr("编辑列表(&E)..."));
    connect(editExcludeAction, &QAction::triggered, this, [this] {
        // The current list is offered one pattern per line; a cancelled dialog emits nothing.
        const std::optional<QString> text = askExcludeText(exclude_.join(QLatin1Char('\n')));
        if (!text) {
            return;
        }
        QStringList list;
        // Splits on CR, LF or ';', so Windows line ends and pasted "a;b" both work. Pieces are
        // trimmed, and empty and repeated ones are dropped in first-seen order. For example, "a;
        // b\r\n\nb" gives {"a", "b"}, and accepted empty text emits an empty list.
        for (const QString& line : text->split(QRegularExpression(QStringLiteral("[\\r\\n;]")))) {
            const QString p = line.trimmed();
            if (!p.isEmpty() && !list.contains(p)) {
                list << p;
            }
        }
        emit excludeListEdited(list);
    });
    clearExcludeAction = excludeMenu->addAction(tr("全部清除(&C)"));
    connect(clearExcludeAction, &QAction::triggered, this, [this] { emit excludeListEdited({}); });
    excludeButton->setMenu(excludeMenu);

    // The default asks with a multi-line dialog on the top-level window; only OK returns the text.
    askExcludeText = [this](const QString& text) -> std::optional<QString> {
        bool ok = false;
        const QString edited = QInputDialog::getMultiLineText(
            window(), tr("不监视的文件和目录"),
            tr("每行一个名称,* 代表任意多个字符,? 代表一个字符;\n含 / 的名称按监视目录下的路径比较。"
               "\n下次开始监视时生效。"),
            text, &ok);
        return ok ? std::optional<QString>(edited) : std::nullopt;
    };

    row->addWidget(caption);
    row->addWidget(filterEdit, 1);
    row->addWidget(pauseButton);
    row->addWidget(excludeButton);
    // Sets the button's caption, its tip and all ticks off before any list is known.
    showExcludeList({});
}

void FilterBar::showExcludeList(const QStringList& patterns) {
    exclude_ = patterns;
    // For example, three patterns read "排除 (3)".
    excludeButton->setText(patterns.isEmpty() ? tr("排除...") : tr("排除 (%1)").arg(patterns.size()));
    excludeButton->setToolTip(patterns.isEmpty() ? tr("不监视的文件和目录:无")
                                                 : tr("不监视的文件和目录 (下次开始监视时生效):\n") +
                                                       patterns.join(QStringLiteral("; ")));
    const QList<Preset> all = presets();
    // A preset is ticked only when every one of its patterns is present, in any order. A partly
    // listed preset stays unticked.
    for (qsizetype i = 0; i < all.size(); ++i) {
        bool every = true;
        for (const QString& p : all[i].patterns) {
            every = every && patterns.contains(p);
        }
        presetActions[i]->setChecked(every);
    }
}
