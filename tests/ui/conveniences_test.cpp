// The window's conveniences through the real window: the directory box (typed, dropped, recent, the chooser's
// start), the rows (copy, the menu's commands, double click), the window's keys, the remembered place and
// column widths, and what is said when help or the update page cannot be opened.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTest>

#include "form_fixture.h"
#include "ui/product_links.h"

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QString native(const std::string& path) {
    return QDir::toNativeSeparators(qs(path));
}

// A row as a watch records it: its name below the watched folder.
void addRow(TFormTarvex& w, int state, const char* action, const std::string& name) {
    listModel(w)->appendRow(state, "2026-12-13 09:30:00", ansi("文件"), ansi(action), ansi(name.c_str()));
    listModel(w)->flushPending();
}

void showActive(TFormTarvex& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

QPoint rowCentre(EventListView* view, int row) {
    return view->visualRect(view->model()->index(row, 4)).center();
}

// A right click on the list at `pos` (viewport coordinates): the menu is prepared and shown.
QMenu* rightClick(TFormTarvex& w, QPoint pos) {
    EventListView* view = listView(w);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &event);
    return control<QMenu>(w, "MemoPopupMenu");
}

// Drags `urls` over `target` and drops them; whether the drag was accepted.
bool dropOn(QWidget* target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace

class ConveniencesTest : public QObject {
    Q_OBJECT
private slots:
    void typedFolderCheckedOnLeavingAndAtStart();
    void droppedFolderIsChosen();
    void recentFoldersOfferedAndRemembered();
    void chooserStartsAtTheBoxFolder();
    void copySelectedRowsAsLogLines();
    void rowCommands();
    void rowCommandsThatCannotOpen();
    void windowKeys();
    void placeAndWidthsRemembered();
    void placeOffTheScreenComesBack();
    void helpOrUpdateThatCannotOpenIsSaid();
};

void ConveniencesTest::typedFolderCheckedOnLeavingAndAtStart() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    showActive(w);
    QLineEdit* box = lineEdit(w, "ePath");
    tarvex::testing::TempDir watched;
    const QString missing = native(watched.str() + "/no-such-folder");

    // Typed and left with Enter: refused, naming the path; the text stays for the user to mend.
    box->setFocus();
    box->setText(missing);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(f.dialogs->messages.size(), 1);
    QVERIFY(f.dialogs->messages.last().contains(missing));
    QCOMPARE(box->text(), missing);
    // Start refuses it again, and watches nothing.
    button(w, "bStart")->click();
    QCOMPARE(f.dialogs->messages.size(), 2);
    QVERIFY(!button(w, "bStop")->isEnabled());

    // Leaving the box for Start says it once, not once for leaving and again for Start.
    box->setFocus();
    box->setText(missing + QStringLiteral("2"));
    QTRY_VERIFY(box->hasFocus());
    button(w, "bStart")->setFocus();
    QTRY_VERIFY(button(w, "bStart")->hasFocus());
    QCOMPARE(f.dialogs->messages.size(), 2);
    button(w, "bStart")->click();
    QCOMPARE(f.dialogs->messages.size(), 3);

    // A folder that exists is taken as typed, and watched.
    box->setFocus();
    box->setText(native(watched.str()));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(f.dialogs->messages.size(), 3);
    QVERIFY(startWatching(w));
    QCOMPARE(w.monitor().running(), true);
    button(w, "bStop")->click();
    QCOMPARE(f.dialogs->unexpected, 0);
}

void ConveniencesTest::droppedFolderIsChosen() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    tarvex::testing::TempDir a;
    tarvex::testing::TempDir b;
    const auto file = a.write("file.txt", "x");

    // On the list (which takes no drops itself: the window does) and on the box (which would otherwise paste
    // the address as text).
    QVERIFY(dropOn(listView(w)->viewport(), {QUrl::fromLocalFile(qs(a.str()))}));
    QCOMPARE(lineEdit(w, "ePath")->text(), native(a.str()));
    QVERIFY(dropOn(lineEdit(w, "ePath"), {QUrl::fromLocalFile(qs(b.str()))}));
    QCOMPARE(lineEdit(w, "ePath")->text(), native(b.str()));
    // A file, several folders, or a web address: not a folder to watch.
    QVERIFY(!dropOn(listView(w)->viewport(), {QUrl::fromLocalFile(qs(file.string()))}));
    QVERIFY(!dropOn(listView(w)->viewport(),
                    {QUrl::fromLocalFile(qs(a.str())), QUrl::fromLocalFile(qs(b.str()))}));
    QVERIFY(!dropOn(listView(w)->viewport(), {QUrl(QStringLiteral("https://example.org/"))}));
    QCOMPARE(lineEdit(w, "ePath")->text(), native(b.str()));
    // While a folder is watched the box keeps it.
    QVERIFY(startWatching(w));
    QVERIFY(!dropOn(listView(w)->viewport(), {QUrl::fromLocalFile(qs(a.str()))}));
    QCOMPARE(lineEdit(w, "ePath")->text(), native(b.str()));
    button(w, "bStop")->click();
    QCOMPARE(f.dialogs->messages.size(), 0);
}

void ConveniencesTest::recentFoldersOfferedAndRemembered() {
    tarvex::testing::TempDir older;
    tarvex::testing::TempDir watched;
    FormFixture f("[Set]\r\nremeberset=1\r\n[Recent]\r\nDir1=" + older.str() + "\r\nDir2=/gone/away\r\n");
    TFormTarvex& w = *f.form;
    auto* recent = control<QAction>(w, "RecentAction");
    auto* menu = control<QMenu>(w, "RecentMenu");
    QVERIFY(recent->isEnabled());
    recent->trigger();
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions()[0]->text(), qs(older.str()));
    // A recent folder that is gone is refused as the chooser refuses it.
    menu->actions()[1]->trigger();
    menu->close();
    QCOMPARE(f.dialogs->messages.size(), 1);
    QVERIFY(f.dialogs->messages.last().contains(QStringLiteral("/gone/away")));
    menu->actions()[0]->trigger();
    QCOMPARE(lineEdit(w, "ePath")->text(), qs(older.str()));

    // A watch that starts puts its folder first, in Tarvex.ini too.
    lineEdit(w, "ePath")->setText(qs(watched.str()));
    QVERIFY(startWatching(w));
    button(w, "bStop")->click();
    QCOMPARE(w.settings().FRecentDirs, (std::vector<std::string>{watched.str(), older.str(), "/gone/away"}));
    const tarvex::Settings saved = tarvex::LoadSettings(f.appDir.str() + "/Tarvex.ini");
    QCOMPARE(saved.FRecentDirs, w.settings().FRecentDirs);

    // Not remembering: the file's folders are not offered, and a watch writes none.
    FormFixture g("[Recent]\r\nDir1=" + older.str() + "\r\n");
    QVERIFY(!control<QAction>(*g.form, "RecentAction")->isEnabled());
    lineEdit(*g.form, "ePath")->setText(qs(watched.str()));
    QVERIFY(startWatching(*g.form));
    button(*g.form, "bStop")->click();
    QVERIFY(control<QAction>(*g.form, "RecentAction")->isEnabled());  // offered for this run
    QCOMPARE(g.appDir.read("Tarvex.ini"), "[Recent]\r\nDir1=" + older.str() + "\r\n");
}

void ConveniencesTest::chooserStartsAtTheBoxFolder() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    tarvex::testing::TempDir dir;
    f.dialogs->folders = {QString(), QString(), QString()};
    lineEdit(w, "ePath")->setText(native(dir.str()));
    button(w, "BTNSelDir")->click();
    QCOMPARE(f.dialogs->folderStarts.last(), native(dir.str()));
    // A folder that is gone: the nearest one above it that is still there.
    lineEdit(w, "ePath")->setText(native(dir.str() + "/gone/deeper"));
    button(w, "BTNSelDir")->click();
    QCOMPARE(f.dialogs->folderStarts.last(), native(dir.str()));
    // None: the home folder, not the program's own.
    lineEdit(w, "ePath")->clear();
    button(w, "BTNSelDir")->click();
    QCOMPARE(f.dialogs->folderStarts.last(), QDir::toNativeSeparators(QDir::homePath()));
}

void ConveniencesTest::copySelectedRowsAsLogLines() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    showActive(w);
    addRow(w, 0, "新建", "a.txt");
    addRow(w, 1, "删除", "sub/b.txt");
    addRow(w, 2, "修改", "c.txt");
    EventListView* view = listView(w);
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());

    // Rows 0 and 2, as Ctrl+click picks them.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(view, 2));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied);
    QCOMPARE(copied->text(), QStringLiteral("0?2026-12-13 09:30:00?文件?新建?a.txt\n"
                                            "2?2026-12-13 09:30:00?文件?修改?c.txt\n"));
    QCOMPARE(QString::fromUtf8(copied->data(QStringLiteral("text/tab-separated-values"))),
             QStringLiteral("2026-12-13 09:30:00\t文件\t新建\ta.txt\n"
                            "2026-12-13 09:30:00\t文件\t修改\tc.txt\n"));

    // Ctrl+A then Ctrl+C: every row shown, in the list's order, whatever was current.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text().count(QLatin1Char('\n')), 3);
    QVERIFY(QApplication::clipboard()->text().startsWith(QStringLiteral("0?")));
    // Filtered: the rows shown are the rows copied.
    filterBar(w)->filterEdit->setText(QStringLiteral("sub"));
    QTRY_COMPARE(listModel(w)->shownRows(), 1);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("1?2026-12-13 09:30:00?文件?删除?sub/b.txt\n"));
}

void ConveniencesTest::rowCommands() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    tarvex::testing::TempDir watched;
    watched.write("sub/a.txt", "");
    lineEdit(w, "ePath")->setText(native(watched.str()));
    addRow(w, 0, "新建", "sub/a.txt");
    addRow(w, 2, "修改", "b.txt");
    EventListView* view = listView(w);

    // Nowhere near a row, nothing selected: only the list's own commands.
    QMenu* menu = rightClick(w, QPoint(50, view->viewport()->height() - 2));
    QTRY_VERIFY(menu->isVisible());
    for (const char* item : {"CopyItem", "OpenFolderItem", "ShowOnlyItem", "ExcludeNameItem"}) {
        QVERIFY2(!action(w, item)->isEnabled(), item);
    }
    QVERIFY(action(w, "ClearItem")->isEnabled());
    menu->close();

    // On a row: that row is selected and the commands act on it.
    menu = rightClick(w, rowCentre(view, 0));
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(view->selectionModel()->isRowSelected(0, {}));
    QVERIFY(action(w, "CopyItem")->isEnabled());
    action(w, "OpenFolderItem")->trigger();
    menu->close();
    QCOMPARE(f.opened->last(), QUrl::fromLocalFile(qs(watched.str() + "/sub")));

    // Double click: the containing folder of the row clicked.
    // (A real double click: a click, then the second press as the double click.)
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 1));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rowCentre(view, 1));
    QCOMPARE(f.opened->size(), 2);
    QCOMPARE(f.opened->last(), QUrl::fromLocalFile(qs(watched.str())));

    // Show only this name: the filter box takes it.
    rightClick(w, rowCentre(view, 0));
    action(w, "ShowOnlyItem")->trigger();
    menu->close();
    QCOMPARE(filterBar(w)->filterEdit->text(), QStringLiteral("sub/a.txt"));  // the row's name as it stands
    QTRY_COMPARE(listModel(w)->shownRows(), 1);
    filterBar(w)->filterEdit->clear();
    QTRY_COMPARE(listModel(w)->shownRows(), 2);

    // Leave this name out: the entry's own name joins the list (once), for the next watch.
    for (int twice = 0; twice < 2; ++twice) {
        rightClick(w, rowCentre(view, 0));
        action(w, "ExcludeNameItem")->trigger();
        menu->close();
    }
    QCOMPARE(w.excludedNames(), std::string("a.txt"));
    rightClick(w, rowCentre(view, 1));
    action(w, "ExcludeNameItem")->trigger();
    menu->close();
    QCOMPARE(w.excludedNames(), std::string("a.txt;b.txt"));
    QCOMPARE(filterBar(w)->excludeButton->text(), QStringLiteral("排除 (2)"));

    // A right click inside a selection of several keeps them all for Copy.
    view->selectAll();
    rightClick(w, rowCentre(view, 1));
    QCOMPARE(view->selectionModel()->selectedRows().size(), 2);
    QCOMPARE(view->currentIndex().row(), 1);
    action(w, "CopyItem")->trigger();
    menu->close();
    QCOMPARE(QApplication::clipboard()->text().count(QLatin1Char('\n')), 2);
    QCOMPARE(f.dialogs->messages.size(), 0);
}

void ConveniencesTest::rowCommandsThatCannotOpen() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    tarvex::testing::TempDir watched;
    lineEdit(w, "ePath")->setText(native(watched.str()));
    addRow(w, 1, "删除", "gone/c.txt");
    addRow(w, 0, "新建", "here.txt");
    EventListView* view = listView(w);
    // The folder is gone: said, naming it; nothing opened.
    view->setCurrentIndex(view->model()->index(0, 1));
    action(w, "OpenFolderItem")->trigger();
    QCOMPARE(f.opened->size(), 0);
    QCOMPARE(f.dialogs->messages.size(), 1);
    QVERIFY(f.dialogs->messages.last().contains(native(watched.str() + "/gone")));
    // The shell cannot open it: said, naming it.
    *f.openFails = true;
    view->setCurrentIndex(view->model()->index(1, 1));
    action(w, "OpenFolderItem")->trigger();
    QCOMPARE(f.opened->size(), 1);
    QCOMPARE(f.dialogs->messages.size(), 2);
    QVERIFY(f.dialogs->messages.last().contains(native(watched.str())));
}

void ConveniencesTest::windowKeys() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    showActive(w);
    addRow(w, 0, "新建", "a.txt");
    addRow(w, 0, "新建", "b.txt");
    listView(w)->setFocus();

    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(filterBar(w)->filterEdit->hasFocus());
    QTest::keyClicks(filterBar(w)->filterEdit, QStringLiteral("a.txt"));
    QTRY_COMPARE(listModel(w)->shownRows(), 1);
    QTest::keyClick(filterBar(w)->filterEdit, Qt::Key_Escape);
    QCOMPARE(filterBar(w)->filterEdit->text(), QString());
    QTRY_COMPARE(listModel(w)->shownRows(), 2);

    const QString saved = QString::fromStdString(f.appDir.str() + "/saved.log");
    f.dialogs->saves = {saved};
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(QFileInfo::exists(saved));
    QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(listModel(w)->rows(), std::size_t{0});
    f.dialogs->opens = {QStringList{saved}};
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(listModel(w)->rows(), std::size_t{2});

    // While a folder is watched a log is not opened into the list, as the menu has it.
    tarvex::testing::TempDir watched;
    lineEdit(w, "ePath")->setText(qs(watched.str()));
    QVERIFY(startWatching(w));
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(f.dialogs->openDirs.size(), 1);
    button(w, "bStop")->click();
    QCOMPARE(f.dialogs->unexpected, 0);
}

void ConveniencesTest::placeAndWidthsRemembered() {
    std::string ini;
    {
        FormFixture f("[Set]\r\nremeberset=1\r\n");
        TFormTarvex& w = *f.form;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setGeometry(40, 50, 700, 480);
        listView(w)->header()->resizeSection(1, 170);
        listView(w)->header()->resizeSection(3, 90);
        f.dialogs->yesNo = {true};
        QVERIFY(w.close());
        ini = f.appDir.read("Tarvex.ini");
        QVERIFY(ini.find("[Window]") != std::string::npos);
    }
    FormFixture g(ini);
    TFormTarvex& w = *g.form;
    QCOMPARE(w.frameGeometry(), QRect(40, 50, 700, 480));
    QCOMPARE(listView(w)->header()->sectionSize(1), 170);
    QCOMPARE(listView(w)->header()->sectionSize(2), 50);
    QCOMPARE(listView(w)->header()->sectionSize(3), 90);

    // Rolled up when closed: the height it unrolls to is kept, not the title bar's.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.toggleRollUp();
    g.dialogs->yesNo = {true};
    QVERIFY(w.close());
    QCOMPARE(tarvex::LoadSettings(g.appDir.str() + "/Tarvex.ini").FWindow.height, 480);

    // The end of the session closes without a close event: the place is kept all the same.
    w.show();
    w.toggleRollUp();
    w.setGeometry(60, 70, 640, 400);
    w.WMQueryEndSession();
    QCOMPARE(tarvex::LoadSettings(g.appDir.str() + "/Tarvex.ini").FWindow.width, 640);

    // Not remembering: nothing written, and the design size at the next start.
    FormFixture h;
    h.form->resize(650, 500);
    h.dialogs->yesNo = {true};
    h.form->show();
    QVERIFY(h.form->close());
    QVERIFY(!std::filesystem::exists(h.appDir.path() / "Tarvex.ini"));
}

void ConveniencesTest::placeOffTheScreenComesBack() {
    // A place remembered on a screen that is no longer there.
    FormFixture f(
        "[Set]\r\nremeberset=1\r\n[Window]\r\nLeft=9000\r\nTop=-7000\r\nWidth=20000\r\nHeight=300\r\n");
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = f.form->frameGeometry();
    QVERIFY2(room.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4 outside %5x%6")
                                                  .arg(frame.x())
                                                  .arg(frame.y())
                                                  .arg(frame.width())
                                                  .arg(frame.height())
                                                  .arg(room.width())
                                                  .arg(room.height())));
    QCOMPARE(frame.height(), 300);
}

void ConveniencesTest::helpOrUpdateThatCannotOpenIsSaid() {
    FormFixture f;
    *f.openFails = true;
    button(*f.form, "BTNUpdate")->click();
    QCOMPARE(f.dialogs->messages.size(), 1);
    QVERIFY(f.dialogs->messages.last().contains(QString::fromLatin1(kUpdateUrl)));
    f.appDir.write("TarvexHelp.chm", "ITSF");
    button(*f.form, "BTNHelp")->click();
    QCOMPARE(f.dialogs->messages.size(), 2);
    QVERIFY(f.dialogs->messages.last().contains(native(f.appDir.str() + "/TarvexHelp.chm")));
}

QTEST_MAIN(ConveniencesTest)
#include "conveniences_test.moc"
