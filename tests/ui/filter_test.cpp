// The filter bar: typing filters the rows shown while new rows arrive, sorting sorts what is shown, Save
// still writes every row, the pause holds the list while rows are recorded, and the filter's text is
// remembered.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "form_fixture.h"
#include "records/log_file.h"
#include "ui/event_list_model.h"
#include "ui/filter_bar.h"
#include "ui/qt_text.h"

namespace {

// Reads column 4, the name column, of each row the model exposes at this moment. The result
// follows the filter and the sort. rows() counts the whole store instead.
QStringList shownNames(TFormTarvex& w) {
    QStringList names;
    for (int r = 0; r < listModel(w)->rowCount(); ++r) {
        names << listModel(w)->data(listModel(w)->index(r, 4), Qt::DisplayRole).toString();
    }
    return names;
}

// Every row gets the same time and kind, so only the action and the name tell rows apart. Both go
// through ansi() because the model holds system code page text.
void addRow(TFormTarvex& w, const char* action, const char* name) {
    listModel(w)->appendRow(0, "2024-1-5 9:03:07", ansi("文件"), ansi(action), ansi(name));
}

// The label reads "shown / total 行", so the asserts below check both counts at once.
QString rowCountText(TFormTarvex& w) {
    return label(w, "lbRowCount")->text();
}

}  // namespace

// Each slot builds its own FormFixture, so no window, settings file or row carries over from one
// test to the next.
class FilterTest : public QObject {
    Q_OBJECT
private slots:
    void typingFiltersTheRowsShownAsTheyArrive();
    void sortingSortsWhatIsShownAndSaveWritesEveryRow();
    void aWatchedFolderFillsTheFilteredList();
    void thePauseHoldsTheListWhileRowsAreRecorded();
    void theFilterIsRememberedWithTheOtherSettings();
    void theExcludeMenuEditsTheListWithPresets();
};

void FilterTest::typingFiltersTheRowsShownAsTheyArrive() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    addRow(w, "新建", "报告.DOCX");
    addRow(w, "删除", "a.txt");
    addRow(w, "修改", "notes.docx");
    addRow(w, "删除", "old/plan.docx");
    // Waits instead of comparing at once, so rows that reach the view through the event loop are
    // counted.
    QTRY_COMPARE(listModel(w)->rowCount(), 4);

    // keyClicks types one character at a time, so a filter pass may start for each prefix. ".Docx"
    // matches both "报告.DOCX" and "notes.docx", so the match ignores case.
    QTest::keyClicks(filterBar(w)->filterEdit, ".Docx");
    // filtering() stays true while a pass is running, and the shown rows are read only once it
    // clears.
    QTRY_VERIFY(!listModel(w)->filtering());
    QCOMPARE(shownNames(w), (QStringList{"报告.DOCX", "notes.docx", "old/plan.docx"}));
    // Only a.txt is hidden, leaving 3 of the 4 stored rows.
    QCOMPARE(rowCountText(w), QStringLiteral("3 / 4 行"));

    // New rows arrive: only those that match join the list.
    addRow(w, "新建", "b.txt");
    addRow(w, "新建", "c.docx");
    // The new match joins after the rows already shown, keeping arrival order. The total of 6 also
    // counts the hidden b.txt.
    QTRY_COMPARE(shownNames(w), (QStringList{"报告.DOCX", "notes.docx", "old/plan.docx", "c.docx"}));
    QCOMPARE(rowCountText(w), QStringLiteral("4 / 6 行"));

    // The action column, in Chinese; a wider query after a narrower one finds every row again.
    filterBar(w)->filterEdit->setText(QStringLiteral("删除"));
    QTRY_VERIFY(!listModel(w)->filtering());
    QCOMPARE(shownNames(w), (QStringList{"a.txt", "old/plan.docx"}));
    // Both queries match the same two rows here. This still shows that the wider query is checked
    // against every stored row, not only against what the narrower one left.
    filterBar(w)->filterEdit->setText(QStringLiteral("删"));
    QTRY_VERIFY(!listModel(w)->filtering());
    QCOMPARE(shownNames(w), (QStringList{"a.txt", "old/plan.docx"}));
    // The kind "文件" followed by the action "新建" would contain "件新" if the columns were joined, so
    // an empty result means each column is matched on its own.
    filterBar(w)->filterEdit->setText(QStringLiteral("件新"));  // across the kind and the action: no row
    QTRY_VERIFY(!listModel(w)->filtering());
    QCOMPARE(listModel(w)->rowCount(), 0);

    filterBar(w)->filterEdit->clear();
    // Compared without waiting: clearing the filter brings back all 6 rows at once, with no filter
    // pass.
    QCOMPARE(listModel(w)->rowCount(), 6);
    QCOMPARE(rowCountText(w), QStringLiteral("6 / 6 行"));
}

// The filter keeps three of the four names. Sorting and saving are then checked against both the
// shown rows and the full store.
void FilterTest::sortingSortsWhatIsShownAndSaveWritesEveryRow() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    for (const char* name : {"c.log", "b.txt", "a.log", "d.log"}) {
        addRow(w, "新建", name);
    }
    // The upper-case ".LOG" still matches the lower-case names.
    filterBar(w)->filterEdit->setText(QStringLiteral(".LOG"));
    QTRY_VERIFY(!listModel(w)->filtering());
    // Emitting sectionClicked on column 4 acts like a click on the name header. The first click
    // sorts ascending and the second descending, as the two checks show.
    emit listView(w)->header()->sectionClicked(4);
    QTRY_VERIFY(!listModel(w)->filtering());
    QCOMPARE(shownNames(w), (QStringList{"a.log", "c.log", "d.log"}));
    emit listView(w)->header()->sectionClicked(4);
    QTRY_VERIFY(!listModel(w)->filtering());
    QCOMPARE(shownNames(w), (QStringList{"d.log", "c.log", "a.log"}));

    // A filter never loses a row: Save writes all four, in the sorted order.
    const QString saved = QString::fromStdString(f.appDir.str() + "/saved.log");
    // The scripted dialog answers the save question with this path, so no real dialog opens.
    f.dialogs->saves = {saved};
    // The popup handler runs first, as a right-click would open the menu before Save is chosen.
    w.MemoPopupMenuPopup();
    QVERIFY(action(w, "SaveItem")->isEnabled());
    action(w, "SaveItem")->trigger();
    tarvex::RowStore back;
    tarvex::openLogFile(toAnsi(saved), back);
    // All four rows are written, in the descending order of the whole store: d.log, c.log, b.txt,
    // a.log. So the hidden b.txt is at index 2.
    QCOMPARE(back.size(), std::size_t{4});
    QCOMPARE(back.text(0, tarvex::kNameText), std::string_view("d.log"));
    QCOMPARE(back.text(2, tarvex::kNameText), std::string_view("b.txt"));
}

void FilterTest::aWatchedFolderFillsTheFilteredList() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    tarvex::testing::TempDir watched;
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.str()));
    // The filter is typed before Start, so it is already in force when the first watched row
    // arrives.
    QTest::keyClicks(filterBar(w)->filterEdit, "keep");
    QVERIFY(startWatching(w));
    // On failure, any messages the window showed are printed joined by "|".
    QVERIFY2(f.dialogs->messages.isEmpty(), qPrintable(f.dialogs->messages.join('|')));
    watched.write("other.txt", "x");
    watched.write("Keep-1.txt", "x");
    watched.write("drop.txt", "x");
    watched.write("keep-2.txt", "x");
    // keep-2.txt is the last file written, so waiting for it gives the earlier files time to
    // arrive as rows.
    QTRY_VERIFY_WITH_TIMEOUT(shownNames(w).contains("keep-2.txt"), 5000);
    for (const QString& name : shownNames(w)) {
        QVERIFY2(name.contains(QLatin1String("keep"), Qt::CaseInsensitive), qPrintable(name));
    }
    QVERIFY(shownNames(w).contains("Keep-1.txt"));
    // The store holds more rows than are shown: other.txt and drop.txt were recorded but filtered
    // out.
    QVERIFY(listModel(w)->rows() > static_cast<std::size_t>(listModel(w)->rowCount()));
    button(w, "bStop")->click();
}

void FilterTest::thePauseHoldsTheListWhileRowsAreRecorded() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    addRow(w, "新建", "a.txt");
    QTRY_COMPARE(listModel(w)->rowCount(), 1);
    // Pausing stops new rows from joining the shown list, but they are still stored.
    filterBar(w)->pauseButton->click();
    QVERIFY(listModel(w)->paused());
    addRow(w, "新建", "b.txt");
    addRow(w, "新建", "c.txt");
    // While paused, the label reports how many rows are waiting, here 2.
    QTRY_VERIFY(rowCountText(w).contains(QStringLiteral("新记录 2 条")));
    listModel(w)->flushPending();  // the announcement the timer would make
    // The shown list still holds only a.txt, while the store has all three rows.
    QCOMPARE(listModel(w)->rowCount(), 1);
    QCOMPARE(listModel(w)->rows(), std::size_t{3});
    // A filter typed meanwhile looks at what the list held.
    filterBar(w)->filterEdit->setText(QStringLiteral(".txt"));
    QTRY_VERIFY(!listModel(w)->filtering());
    QCOMPARE(shownNames(w), QStringList{"a.txt"});

    filterBar(w)->pauseButton->click();
    QVERIFY(!listModel(w)->paused());
    // Unpausing shows the held rows at once (no wait), in arrival order, and the label counts all
    // 3.
    QCOMPARE(shownNames(w), (QStringList{"a.txt", "b.txt", "c.txt"}));
    QCOMPARE(rowCountText(w), QStringLiteral("3 / 3 行"));

    // A sort shows every row, so it ends a pause; so does Clear.
    filterBar(w)->pauseButton->click();
    addRow(w, "新建", "d.txt");
    emit listView(w)->header()->sectionClicked(4);
    // The sort click unticks the pause button, so the held d.txt joins the list.
    QVERIFY(!filterBar(w)->pauseButton->isChecked());
    QTRY_COMPARE(listModel(w)->rowCount(), 4);
    filterBar(w)->pauseButton->click();
    // Clear during a pause also unticks it. The e.txt row added after the clear is then shown
    // alone, so the count is 1.
    w.ClearItemClick();
    QVERIFY(!filterBar(w)->pauseButton->isChecked());
    addRow(w, "新建", "e.txt");
    QTRY_COMPARE(listModel(w)->rowCount(), 1);
}

void FilterTest::theFilterIsRememberedWithTheOtherSettings() {
    {
        // The key name "remeberset" is written as the settings file spells it. With it set to 1,
        // the [Filter] text is restored at start.
        FormFixture f("[Set]\r\nremeberset=1\r\n[Filter]\r\nText=.docx\r\n");
        TFormTarvex& w = *f.form;
        QCOMPARE(filterBar(w)->filterEdit->text(), QStringLiteral(".docx"));
        addRow(w, "新建", "a.txt");
        addRow(w, "新建", "a.docx");
        // The restored filter applies to rows that arrive after start, not only to a typed query.
        QTRY_COMPARE(shownNames(w), QStringList{"a.docx"});
        filterBar(w)->filterEdit->setText(QStringLiteral("报告"));
        // Waits, because the text is written later through filterSaveTimer. The file holds code
        // page text, hence ansi().
        QTRY_VERIFY(f.appDir.read("Tarvex.ini").find(ansi("Text=报告")) != std::string::npos);
    }
    {
        // Not remembering: the text is neither put back nor written.
        FormFixture f("[Filter]\r\nText=.docx\r\n");
        TFormTarvex& w = *f.form;
        // With remembering off, the stored filter text is not put back.
        QCOMPARE(filterBar(w)->filterEdit->text(), QString());
        filterBar(w)->filterEdit->setText(QStringLiteral("x"));
        // The timer is looked up by object name. If it is missing, the test fails instead of
        // passing vacuously.
        const auto* save = w.findChild<QTimer*>(QStringLiteral("filterSaveTimer"));
        QVERIFY(save != nullptr);
        QVERIFY(!save->isActive());  // nothing is to be written
        // The file stays byte for byte as the fixture wrote it.
        QCOMPARE(f.appDir.read("Tarvex.ini"), std::string("[Filter]\r\nText=.docx\r\n"));
    }
}

void FilterTest::theExcludeMenuEditsTheListWithPresets() {
    {
        FormFixture f("[Set]\r\nremeberset=1\r\n");
        TFormTarvex& w = *f.form;
        FilterBar& bar = *filterBar(w);
        // The exclude list starts empty and the button shows no count.
        QCOMPARE(w.excludedNames(), std::string());
        QCOMPARE(bar.excludeButton->text(), QStringLiteral("排除..."));
        bar.presetActions[1]->trigger();  // node_modules
        QCOMPARE(w.excludedNames(), std::string("node_modules"));
        QVERIFY(bar.presetActions[1]->isChecked());
        // The caption counts the entries in the list, here 1.
        QCOMPARE(bar.excludeButton->text(), QStringLiteral("排除 (1)"));
        bar.presetActions[0]->trigger();  // version control folders
        // The preset's five names are added after the existing entry, giving six entries joined by
        // ";".
        QCOMPARE(w.excludedNames(), std::string("node_modules;.git;.svn;.hg;.bzr;CVS"));

        // The whole list as text: one a line (";" also parts them); a preset with a pattern gone is unticked.
        QString asked;
        // This hook takes the place of the edit dialog. It receives the current list and returns
        // the edited text, or nullopt for cancel.
        bar.askExcludeText = [&](const QString& text) -> std::optional<QString> {
            asked = text;
            // The returned text has a leading space, a ";" inside a line and an empty line. After
            // splitting on both separators, trimming and dropping empties, four entries remain.
            return QStringLiteral(" node_modules\n.git;报告?.tmp\n\ndocs/build\n");
        };
        bar.editExcludeAction->trigger();
        // The dialog is shown one entry per line, not ";"-joined.
        QCOMPARE(asked, QStringLiteral("node_modules\n.git\n.svn\n.hg\n.bzr\nCVS"));
        QCOMPARE(w.excludedNames(), ansi("node_modules;.git;报告?.tmp;docs/build"));
        // Preset 0 is unticked because .svn, .hg, .bzr and CVS are gone. Preset 1 stays ticked
        // because node_modules is still listed.
        QVERIFY(!bar.presetActions[0]->isChecked());
        QVERIFY(bar.presetActions[1]->isChecked());
        // Checked without waiting: an edit to the exclude list is written to the file at once.
        QVERIFY(f.appDir.read("Tarvex.ini")
                    .find(ansi("[Filter]\r\nExclude=node_modules;.git;报告?.tmp;docs/build\r\n")) !=
                std::string::npos);
        bar.askExcludeText = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        bar.editExcludeAction->trigger();  // cancelled: nothing changes
        // A cancelled edit leaves the list and the settings file as they were.
        QCOMPARE(w.excludedNames(), ansi("node_modules;.git;报告?.tmp;docs/build"));
    }
    {
        // Remembered: the list comes back at the next start.
        FormFixture f(ansi("[Set]\r\nremeberset=1\r\n[Filter]\r\nExclude=node_modules;报告?.tmp\r\n"));
        TFormTarvex& w = *f.form;
        QCOMPARE(w.excludedNames(), ansi("node_modules;报告?.tmp"));
        QVERIFY(filterBar(w)->presetActions[1]->isChecked());
        // The restored list has two entries, and node_modules alone is enough to tick preset 1.
        QCOMPARE(filterBar(w)->excludeButton->text(), QStringLiteral("排除 (2)"));
        filterBar(w)->clearExcludeAction->trigger();
        QCOMPARE(w.excludedNames(), std::string());
        // Clearing writes an empty Exclude value instead of removing the key.
        QVERIFY(f.appDir.read("Tarvex.ini").find("Exclude=\r\n") != std::string::npos);
    }
    {
        // Not remembering: the program behaves as before, whatever the file holds.
        FormFixture f("[Filter]\r\nExclude=node_modules\r\n");
        // Without remembering, the stored exclude list is ignored and nothing is excluded.
        QCOMPARE(f.form->excludedNames(), std::string());
    }
}

QTEST_MAIN(FilterTest)
#include "filter_test.moc"
