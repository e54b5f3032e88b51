// The event list: batching of new rows, the header-click sort rules, Clear, and Save/Open through the
// dialogs.
#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "form_fixture.h"
#include "ui/event_list_model.h"
#include "ui/qt_text.h"

namespace {

// Reads column col of each row the model has announced (0 to rowCount()), so rows that are stored
// but still waiting for their batch are left out.
QStringList columnTexts(const EventListModel& m, int col) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        out << m.index(r, col).data().toString();
    }
    return out;
}

// Clicks the middle of the header section, so the click goes through the real view's mouse
// handling rather than a direct headerClicked call.
void clickHeader(TFormTarvex& w, int section) {
    QHeaderView* h = listView(w)->header();
    const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

class EventListTest : public QObject {
    Q_OBJECT
private slots:
    void rowsShowInBatches();
    void sortRules_data();
    void sortRules();
    void headerClicksThroughTheView();
    void clearAndMenuStates();
    void saveAndOpenRoundTrip();
    void saveAsksBeforeReplacing();
    void openErrorsAreShown();
};

// rows() counts stored rows and rowCount() counts announced ones; 1000 appends raise rowsInserted
// exactly once, after the event loop turns.
void EventListTest::rowsShowInBatches() {
    EventListModel m;
    int inserts = 0;
    connect(&m, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    for (int i = 0; i < 1000; ++i) {
        // The kind and action go in as system code page bytes through ansi, and the model shows
        // them decoded, so "新建" reads back unchanged.
        m.appendRow(0, "t", ansi("文件"), ansi("新建"), std::to_string(i));
    }
    QCOMPARE(m.rows(), std::size_t{1000});
    QCOMPARE(m.rowCount(), 0);  // announced from the event loop, all at once
    QTRY_COMPARE(m.rowCount(), 1000);
    QCOMPARE(inserts, 1);
    QCOMPARE(m.index(999, 4).data().toString(), QStringLiteral("999"));
    QCOMPARE(m.index(0, 3).data().toString(), QStringLiteral("新建"));
    // Column 0 holds only a 16-pixel-wide state picture and no text.
    QVERIFY(m.index(0, 0).data(Qt::DecorationRole).value<QPixmap>().width() == 16);
    QVERIFY(!m.index(0, 0).data(Qt::DisplayRole).isValid());
}

// Each data row names a column and the keys put into that column of successive rows, with one
// expected order per header click.
void EventListTest::sortRules_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("clicks");  // expected key order after each click, keys joined by ","
    // Three clicks on one header: ascending, descending, ascending again.
    QTest::newRow("time three clicks")
        << 1 << QStringList{"b", "c", "a"} << QStringList{"a,b,c", "c,b,a", "a,b,c"};
    // Empty keys last ascending, first descending. The kinds sort by their bytes in the system code page:
    // UTF-8 puts "文件" first, code page 936 "目录".
    const bool fileFirst = toAnsi(QStringLiteral("文件")) < toAnsi(QStringLiteral("目录"));
    // In both branches the two empty kinds come after both named kinds when ascending and before
    // them when descending; only the order of the two kinds changes.
    QTest::newRow("empty kinds") << 2 << QStringList{"", "文件", "", "目录"}
                                 << (fileFirst ? QStringList{"文件,目录,,", ",,目录,文件"}
                                               : QStringList{"目录,文件,,", ",,文件,目录"});
    // a..z fold, nothing else does: "_" (0x5F) lies between "Z" and "a" by code.
    QTest::newRow("case folding") << 4 << QStringList{"b", "_x", "A", "Z"}
                                  << QStringList{"A,b,Z,_x", "_x,Z,b,A"};
}

// headerClicked is called with no turn of the event loop, so the compares show that a sort also
// brings in rows still waiting for their batch.
void EventListTest::sortRules() {
    QFETCH(int, column);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, clicks);
    EventListModel m;
    for (const QString& k : keys) {
        const std::string key = toAnsi(k);
        // Arguments are state, time, kind, action and name; the key goes only into the column
        // under test and the rest stay fixed, so that column alone decides the order.
        m.appendRow(0, column == 1 ? key : "t", column == 2 ? key : "k", "a", column == 4 ? key : "n");
    }
    for (const QString& expected : clicks) {
        // Repeated clicks on one column flip the direction, starting with ascending.
        m.headerClicked(column);
        QCOMPARE(columnTexts(m, column).join(','), expected);
    }
}

void EventListTest::headerClicksThroughTheView() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Equal keys keep their order (stable), and a row added later goes to the end unsorted.
    listModel(w)->appendRow(0, "t2", "文件", "新建", "1");
    listModel(w)->appendRow(1, "t1", "目录", "删除", "2");
    listModel(w)->appendRow(2, "t2", "文件", "修改", "3");
    // Ascending by time puts t1 (row "2") first, then the two t2 rows in arrival order, "1" before
    // "3".
    clickHeader(w, 1);
    QCOMPARE(columnTexts(*listModel(w), 4), (QStringList{"2", "1", "3"}));
    QVERIFY(listView(w)->header()->isSortIndicatorShown());
    QCOMPARE(listView(w)->header()->sortIndicatorSection(), 1);
    QCOMPARE(listView(w)->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeader(w, 1);
    // Descending keeps "1" before "3" instead of reversing them: equal keys stay stable in both
    // directions.
    QCOMPARE(columnTexts(*listModel(w), 4), (QStringList{"1", "3", "2"}));
    QCOMPARE(listView(w)->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    listModel(w)->appendRow(0, "t0", "文件", "新建", "4");
    // The new row is announced from the event loop, so the compare retries until it appears.
    QTRY_COMPARE(columnTexts(*listModel(w), 4), (QStringList{"1", "3", "2", "4"}));
    // The picture column sorts by state picture, equal pictures in the order the rows came.
    clickHeader(w, 0);
    // The states are "1"=0, "4"=0, "2"=1 and "3"=2. Ascending gives 0, 0, 1, 2, and the two
    // state-0 rows keep their arrival order.
    QCOMPARE(columnTexts(*listModel(w), 4), (QStringList{"1", "4", "2", "3"}));
    QCOMPARE(listView(w)->header()->sortIndicatorSection(), 0);
    // Another header after a descending sort starts ascending.
    clickHeader(w, 4);
    QCOMPARE(columnTexts(*listModel(w), 4), (QStringList{"1", "2", "3", "4"}));
    // A cleared list shows no mark, and the next click on that header sorts ascending again.
    w.ClearItemClick();
    QVERIFY(!listView(w)->header()->isSortIndicatorShown());
    listModel(w)->appendRow(0, "t", "文件", "新建", "b");
    listModel(w)->appendRow(0, "t", "文件", "新建", "a");
    // Column 4 was last sorted ascending, so without the reset on Clear this click would sort
    // descending.
    clickHeader(w, 4);
    QCOMPARE(columnTexts(*listModel(w), 4), (QStringList{"a", "b"}));
    QCOMPARE(listView(w)->header()->sortIndicatorOrder(), Qt::AscendingOrder);
}

void EventListTest::clearAndMenuStates() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    // The menu works out which actions are enabled at popup time, so it must pop up again after
    // rows change.
    w.MemoPopupMenuPopup();
    QVERIFY(!action(w, "ClearItem")->isEnabled());
    QVERIFY(!action(w, "SaveItem")->isEnabled());
    QVERIFY(action(w, "OpenItem")->isEnabled());
    action(w, "ClearItem")->trigger();  // disabled: nothing

    listModel(w)->appendRow(0, "t", "文件", "新建", "a");
    w.MemoPopupMenuPopup();
    QVERIFY(action(w, "ClearItem")->isEnabled());
    QVERIFY(action(w, "SaveItem")->isEnabled());
    QVERIFY(action(w, "OpenItem")->isEnabled());
    action(w, "ClearItem")->trigger();
    QCOMPARE(listModel(w)->rows(), std::size_t{0});
    QCOMPARE(listModel(w)->rowCount(), 0);
    // Turning the event loop would announce any batch queued before Clear; the row count must
    // still be 0.
    QTest::qWait(0);
    QCOMPARE(listModel(w)->rowCount(), 0);  // no late announcement of cleared rows
}

void EventListTest::saveAndOpenRoundTrip() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    listModel(w)->appendRow(0, "2024-1-5 9:03:07", ansi("文件"), ansi("新建"), "a.txt");
    listModel(w)->appendRow(3, "2024-1-5 9:03:08", ansi("目录"), ansi("更名"), "sub/b?c");
    // An all-empty row is saved as its state followed by four empty '?'-separated fields.
    listModel(w)->appendRow(4, "", "", "", "");
    // Empty names sort last ascending, so the saved order is a.txt, sub/b?c, then the empty row.
    listModel(w)->headerClicked(4);  // saved in the order shown
    const QString file = QString::fromStdString(f.appDir.str() + "/saved.log");
    f.dialogs->saves = {file};
    // The popup never ran here, so the action is enabled by hand; a disabled action ignores
    // trigger().
    action(w, "SaveItem")->setEnabled(true);
    action(w, "SaveItem")->trigger();
    QCOMPARE(f.dialogs->saveProposals.last(), QString());  // no daily log written yet
    QCOMPARE(f.dialogs->lastFilter, QStringLiteral("Log files (*.log)"));
    QVERIFY(f.dialogs->questions.isEmpty());
    QCOMPARE(fromAnsi(f.appDir.read("saved.log")),
             QStringLiteral(
                 "0?2024-1-5 9:03:07?文件?新建?a.txt\r\n3?2024-1-5 9:03:08?目录?更名?sub/b?c\r\n4????\r\n"));

    action(w, "ClearItem")->trigger();
    // The second path does not exist, yet the checks below expect no error and only the three
    // saved rows.
    f.dialogs->opens = {QStringList{file, QStringLiteral("/nonexistent/second.log")}};
    action(w, "OpenItem")->trigger();
    QCOMPARE(f.dialogs->openDirs.last(), QString::fromStdString(f.appDir.str() + "/Log"));
    QTRY_COMPARE(listModel(w)->rowCount(), 3);
    // The '?' inside "sub/b?c" survives reading, so the name is the rest of the line after the
    // fourth separator.
    QCOMPARE(columnTexts(*listModel(w), 4), (QStringList{"a.txt", "sub/b?c", ""}));
    QCOMPARE(columnTexts(*listModel(w), 2), (QStringList{"文件", "目录", ""}));
    // The state 3 given to the second row when it was saved is read back.
    QCOMPARE(listModel(w)->store().stateIndex(1), 3);
    QVERIFY(f.dialogs->errors.isEmpty());

    // Cancel leaves the list as it is.
    f.dialogs->opens = {QStringList()};
    action(w, "OpenItem")->trigger();
    QCOMPARE(listModel(w)->rows(), std::size_t{3});
}

void EventListTest::saveAsksBeforeReplacing() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    listModel(w)->appendRow(1, "t", "目录", "删除", "x");
    f.appDir.write("old.log", "keep\r\n");
    const QString file = QString::fromStdString(f.appDir.str() + "/old.log");
    // Both save answers are the existing file; the first overwrite question is answered no and the
    // second yes.
    f.dialogs->saves = {file, file};
    f.dialogs->yesNo = {false, true};
    action(w, "SaveItem")->trigger();
    QCOMPARE(f.dialogs->questions.size(), 1);
    QVERIFY(f.dialogs->questions.last().contains(file));
    QCOMPARE(f.appDir.read("old.log"), std::string("keep\r\n"));
    action(w, "SaveItem")->trigger();
    // The whole old content is replaced, not appended to.
    QCOMPARE(f.appDir.read("old.log"), std::string("1?t?目录?删除?x\r\n"));
}

void EventListTest::openErrorsAreShown() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    listModel(w)->appendRow(1, "t", "目录", "删除", "x");
    f.dialogs->opens = {QStringList{QString::fromStdString(f.appDir.str() + "/missing.log")}};
    action(w, "OpenItem")->trigger();
    QCOMPARE(listModel(w)->rows(), std::size_t{0});  // emptied before the read
    QCOMPARE(f.dialogs->errors.size(), 1);
    QVERIFY(f.dialogs->errors[0].startsWith(QStringLiteral("Cannot open file \"")));
    QVERIFY(f.dialogs->errors[0].endsWith(QLatin1Char('.')));

    // The middle line has "x" where the integer state belongs.
    f.appDir.write("bad.log", "0?t?文件?新建?a\r\nx?t?k?a?n\r\n1?t?目录?删除?b\r\n");
    f.dialogs->opens = {QStringList{QString::fromStdString(f.appDir.str() + "/bad.log")}};
    action(w, "OpenItem")->trigger();
    QCOMPARE(f.dialogs->errors.size(), 2);
    QCOMPARE(f.dialogs->errors[1], QStringLiteral("'x' is not a valid integer value."));
    // Only the first row is checked, so this leaves open whether rows after the bad line are read.
    QVERIFY(listModel(w)->rows() >= 1);
    QCOMPARE(listModel(w)->store().text(0, tarvex::kNameText), std::string_view("a"));
}

// QTEST_MAIN creates the application and runs each private slot as a test.
QTEST_MAIN(EventListTest)
#include "event_list_test.moc"
