// The event list's view (following new rows, picking rows, the sort mark's direction) and the recording state
// that the window hands to the recorder once rather than per change.
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <fstream>

#include "form_fixture.h"
#include "ui/event_list_model.h"

namespace {

void addRows(EventListModel& m, int count) {
    for (int i = 0; i < count; ++i) {
        m.appendRow(0, "t", "文件", "新建", "f" + std::to_string(i));
    }
    m.flushPending();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sort mark of a header section, seen in a picture of the header: +1 when its widest row of pixels is at
// the bottom (a mark pointing up), -1 when at the top (pointing down), 0 when no mark is drawn.
int markDirection(QHeaderView* h, int section) {
    const QImage image = h->grab().toImage();
    const int right = h->sectionViewportPosition(section) + h->sectionSize(section) - 1;
    const QColor mark = h->palette().color(QPalette::ButtonText);
    int widest = 0, widestY = -1, top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        int width = 0;
        for (int x = right - 14; x < right; ++x) {
            const QColor c = image.pixelColor(x, y);
            width += std::abs(c.lightness() - mark.lightness()) < 60 ? 1 : 0;
        }
        if (width > 0) {
            top = top < 0 ? y : top;
            bottom = y;
        }
        if (width > widest) {
            widest = width;
            widestY = y;
        }
    }
    if (widestY < 0 || top == bottom) {
        return 0;
    }
    return widestY - top > bottom - widestY ? 1 : -1;
}

}  // namespace

class EventListViewTest : public QObject {
    Q_OBJECT
private slots:
    void followsNewRowsOnlyFromTheBottom();
    void clickAndKeysPickWholeRows();
    void sortMarkPointsUpForAscending();
    void autosaveUntickedWhileWatching();
};

void EventListViewTest::followsNewRowsOnlyFromTheBottom() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    EventListView* v = listView(w);
    QScrollBar* bar = v->verticalScrollBar();
    addRows(*listModel(w), 1000);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(bar->maximum() > 900);
    const QModelIndex lastRow = listModel(w)->index(999, 4);
    QVERIFY(v->viewport()->rect().contains(v->visualRect(lastRow)));
    QCOMPARE(v->indexAt(v->visualRect(lastRow).center()), lastRow);

    // A user reading further up keeps their place while rows come in.
    bar->setValue(10);
    addRows(*listModel(w), 500);
    QCOMPARE(bar->value(), 10);
    QCOMPARE(v->firstVisibleRow(), 10);
    QCOMPARE(v->indexAt(QPoint(300, 1)).row(), 10);

    // Back at the bottom, the list follows again.
    bar->setValue(bar->maximum());
    addRows(*listModel(w), 500);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(bar->maximum(), 2000 - bar->pageStep());

    // Clear empties the view and its scroll range.
    w.ClearItemClick();
    QCOMPARE(bar->maximum(), 0);
    QVERIFY(!v->indexAt(QPoint(300, 1)).isValid());
}

void EventListViewTest::clickAndKeysPickWholeRows() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    EventListView* v = listView(w);
    addRows(*listModel(w), 50);
    v->scrollToTop();
    const QRect third = v->visualRect(listModel(w)->index(2, 2));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(v->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(v->selectionModel()->selectedRows().front().row(), 2);
    QCOMPARE(v->selectionModel()->selectedIndexes().size(), EventListModel::kColumns);

    QTest::keyClick(v, Qt::Key_Down);
    QCOMPARE(v->selectionModel()->selectedRows().front().row(), 3);
    QTest::keyClick(v, Qt::Key_End);
    QCOMPARE(v->selectionModel()->selectedRows().front().row(), 49);
    QVERIFY(v->viewport()->rect().contains(v->visualRect(listModel(w)->index(49, 1))));
    QTest::keyClick(v, Qt::Key_Home);
    QCOMPARE(v->selectionModel()->selectedRows().front().row(), 0);
    QCOMPARE(v->firstVisibleRow(), 0);

    // A click below the last row selects nothing new.
    w.ClearItemClick();
    addRows(*listModel(w), 2);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(300, v->viewport()->height() - 2));
    QVERIFY(v->selectionModel()->selectedRows().isEmpty());
}

void EventListViewTest::sortMarkPointsUpForAscending() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    addRows(*listModel(w), 3);
    QHeaderView* h = listView(w)->header();
    QCOMPARE(markDirection(h, 4), 0);
    const QPoint at(h->sectionViewportPosition(4) + 20, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(markDirection(h, 4), 1);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(markDirection(h, 4), -1);
}

void EventListViewTest::autosaveUntickedWhileWatching() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    tarvex::testing::TempDir watched;
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.str()));
    QVERIFY(startWatching(w));
    QVERIFY2(w.monitor().running(), qPrintable(f.dialogs->messages.join('|')));

    watched.write("before.txt", "x");
    QTRY_VERIFY_WITH_TIMEOUT(listModel(w)->rows() >= 1, 5000);
    const std::string log = w.monitor().dailyLogName();
    QVERIFY(readFile(log).find("?before.txt\r\n") != std::string::npos);

    // Unticked while the watch runs: the next change is a row, and no daily log line.
    checkBox(w, "ckSetAutoSave")->click();
    QVERIFY(!checkBox(w, "ckSetAutoSave")->isChecked());
    const std::string logBefore = readFile(log);
    watched.write("during.txt", "x");
    // Every row of during.txt (made, then written) comes before the row of a file made after it; Wine hands
    // them on one by one.
    watched.write("marker", "");
    QTRY_VERIFY_WITH_TIMEOUT(
        listModel(w)->store().text(listModel(w)->rows() - 1, tarvex::kNameText) == std::string_view("marker"),
        5000);
    QCOMPARE(readFile(log), logBefore);

    // Ticked again: lines follow again.
    checkBox(w, "ckSetAutoSave")->click();
    watched.write("after.txt", "x");
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).find("?after.txt\r\n") != std::string::npos, 5000);
    QVERIFY(readFile(log).find("during.txt") == std::string::npos);
    button(w, "bStop")->click();
}

QTEST_MAIN(EventListViewTest)
#include "event_list_view_test.moc"
