// The filter bar: the filter box, the pause of the view, and the rows shown in the status bar.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "records/row_filter.h"
#include "ui/event_list_model.h"
#include "ui/filter_bar.h"
#include "ui/qt_text.h"
#include "ui/tform_tarvex.h"
#include "watch/exclude_patterns.h"

namespace {

// Copies size() UTF-16 code units straight from the QString buffer, with no conversion; surrogate
// pairs pass through unchanged.
std::u16string toU16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

}  // namespace

// Uses listModel and AppStatusBar, so buildEventList and buildStatusBar must already have run, as
// buildComponents ensures.
void TFormTarvex::buildFilterBar(QWidget* client) {
    filterBar = new FilterBar(client);
    rowCountPanel = new QLabel(AppStatusBar);
    rowCountPanel->setObjectName(QStringLiteral("lbRowCount"));
    rowCountPanel->setFrameShape(QFrame::StyledPanel);
    rowCountPanel->setFrameShadow(QFrame::Sunken);
    rowCountPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AppStatusBar->addPermanentWidget(rowCountPanel);

    // The single-shot timer is restarted on each keystroke, so the text is saved 500 ms after the
    // last change. FRememberSet is checked again when it fires, since the setting may have been
    // turned off meanwhile.
    filterSaveTimer_ = new QTimer(this);
    filterSaveTimer_->setObjectName(QStringLiteral("filterSaveTimer"));
    filterSaveTimer_->setSingleShot(true);
    filterSaveTimer_->setInterval(500);
    connect(filterSaveTimer_, &QTimer::timeout, this, [this] {
        guarded([this] {
            if (FSettings.FRememberSet) {
                tarvex::SaveFilterSetting(iniPath(), FSettings, tarvex::FilterKey::Text);
            }
        });
    });

    // The pause button is as wide as the wider of its two captions in the language shown.
    int pauseWidth = 60;
    // Each caption is set in turn to read its size hint. The width is the largest of 60 and both
    // hints, and then the pause caption is restored.
    for (const QString& caption : {tr("暂停"), tr("继续")}) {
        filterBar->pauseButton->setText(caption);
        pauseWidth = std::max(pauseWidth, filterBar->pauseButton->sizeHint().width());
    }
    filterBar->pauseButton->setText(tr("暂停"));
    filterBar->pauseButton->setFixedWidth(pauseWidth);

    connect(filterBar->filterEdit, &QLineEdit::textChanged, this,
            [this] { guarded([this] { eFilterChange(); }); });
    connect(filterBar->pauseButton, &QPushButton::toggled, this,
            [this] { guarded([this] { bPauseClick(); }); });
    connect(filterBar, &FilterBar::excludeListEdited, this, [this](const QStringList& patterns) {
        guarded([this, patterns] { excludeListEdited(patterns); });
    });
    // The row count panel is refreshed on every count change the model reports.
    connect(listModel, &EventListModel::countsChanged, this, &TFormTarvex::updateRowCount);
    // A clear or a sort shows every row again: the button comes up with it.
    connect(listModel, &EventListModel::pauseEnded, this,
            [this] { filterBar->pauseButton->setChecked(false); });
    updateRowCount();
}

void TFormTarvex::eFilterChange() {
    const QString text = filterBar->filterEdit->text();
    // The model is re-filtered on each text change.
    listModel->setFilter(tarvex::RowFilter(toU16(text)));
    FSettings.FFilterText = toAnsi(text);
    // Each keystroke would otherwise rewrite the settings file; the text is written once typing rests.
    if (!FLoading && FSettings.FRememberSet) {
        filterSaveTimer_->start();
    }
}

void TFormTarvex::bPauseClick() {
    // The caption follows the model's state rather than the button's, so both always agree.
    listModel->setPaused(filterBar->pauseButton->isChecked());
    filterBar->pauseButton->setText(listModel->paused() ? tr("继续") : tr("暂停"));
    updateRowCount();
}

void TFormTarvex::excludeListEdited(const QStringList& patterns) {
    filterBar->showExcludeList(patterns);
    // Joined with ';', which is one of the separators the edit dialog splits on.
    FExclude = toAnsi(patterns.join(QLatin1Char(';')));
    FSettings.FExclude = FExclude;
    if (FSettings.FRememberSet) {
        // Unlike the filter text, the exclude list is written at once, with no delay.
        tarvex::SaveFilterSetting(iniPath(), FSettings, tarvex::FilterKey::Exclude);
    }
}

void TFormTarvex::applyFilterSettings() {
    filterBar->filterEdit->setText(fromAnsi(FSettings.FFilterText));
    FExclude = FSettings.FExclude;
    QStringList patterns;
    // The remembered string is parsed into separate patterns before the bar shows them.
    const tarvex::watch::ExcludePatterns remembered(FExclude);
    for (const std::string& p : remembered.patterns()) {
        patterns << fromAnsi(p);
    }
    filterBar->showExcludeList(patterns);
}

void TFormTarvex::updateRowCount() {
    // For example, 120 of 5000 rows shown reads "120 / 5000 行". When filtering, the filtering text
    // is put in front, and the paused text goes in front of that.
    QString text = tr("%1 / %2 行").arg(listModel->shownRows()).arg(listModel->rows());
    if (listModel->filtering()) {
        text = tr("筛选中... ") + text;
    }
    if (listModel->paused()) {
        text = tr("已暂停, 新记录 %1 条  ").arg(listModel->heldRows()) + text;
    }
    rowCountPanel->setText(text);
}
