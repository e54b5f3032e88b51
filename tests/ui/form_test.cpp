// The window as designed: components, captions, hints, tags, places, design states, focus order, the frame,
// and the handlers of the directory box, help, update and closing.
#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "form_fixture.h"
#include "ui/dialogs.h"
#include "ui/filter_bar.h"
#include "ui/link_label.h"
#include "ui/pictures.h"
#include "ui/product_links.h"
#include "ui/qt_text.h"

// Each slot builds its own window from a FormFixture with no settings file, so every check sees
// design states.
class FormTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a control's object name, its parent's object name, its caption, its hint, its
    // geometry and whether it starts enabled.
    void components_data();
    void components();
    void checkBoxes_data();
    void checkBoxes();
    void windowAndList();
    void focusOrder();
    void frameRollUpAndMinimumWidth();
    void pictures();
    void folderDialog();
    void doubleClickOnDirectoryBox();
    void helpAndUpdate();
    void closeQuestion();
    void errorBoxText_data();
    void errorBoxText();
};

void FormTest::components_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("enabled");
    // A null rectangle tells components() to skip the geometry check for that row.
    const QRect any;
    QTest::newRow("ePath") << "ePath"
                           << "spSkinPanel1"
                           << ""
                           << "输入或粘贴要监视的目录, 或把文件夹拖到窗口上; 双击显示目录选择对话框"
                           << QRect(8, 21, 305, 20) << true;
    QTest::newRow("BTNSelDir") << "BTNSelDir"
                               << "spSkinPanel1"
                               << ""
                               << "选择要监视的目录" << QRect(320, 19, 41, 25) << true;
    QTest::newRow("BTNHelp") << "BTNHelp"
                             << "spSkinPanel1"
                             << "帮助"
                             << "帮助" << QRect(391, 19, 58, 25) << true;
    QTest::newRow("BTNUpdate") << "BTNUpdate"
                               << "spSkinPanel1"
                               << "升级"
                               << "升级" << QRect(471, 19, 58, 25) << true;
    QTest::newRow("bStart") << "bStart"
                            << "spSkinPanel1"
                            << "开始"
                            << "开始监控当前设定的目录" << QRect(416, 173, 75, 21) << true;
    // Stop starts disabled and Start enabled, so the window opens ready to start a watch.
    QTest::newRow("bStop") << "bStop"
                           << "spSkinPanel1"
                           << "停止"
                           << "停止监控当前设定的目录" << QRect(501, 172, 75, 22) << false;
    QTest::newRow("spSkinPageControl1") << "spSkinPageControl1"
                                        << "spSkinPanel1"
                                        << ""
                                        << "" << QRect(8, 45, 569, 122) << true;
    QTest::newRow("spSkinLabel1") << "spSkinLabel1"
                                  << "spSkinPanel1"
                                  << "监视目录:"
                                  << "" << any << true;
    QTest::newRow("Image1") << "Image1"
                            << "spSkinTabSheet2"
                            << ""
                            << "" << QRect(416, 0, 32, 32) << true;
    QTest::newRow("Label1") << "Label1"
                            << "spSkinTabSheet2"
                            << "QimTarvex"
                            << "" << any << true;
    // The caption comes from programVersion(), so this row follows the built version instead of a
    // fixed text.
    QTest::newRow("Label2") << "Label2"
                            << "spSkinTabSheet2" << QString::fromLatin1(programVersion()) << "" << any
                            << true;
    QTest::newRow("Label5") << "Label5"
                            << "spSkinTabSheet2"
                            << "主页:"
                            << "" << any << true;
    QTest::newRow("Label6") << "Label6"
                            << "spSkinTabSheet2"
                            << "邮箱:"
                            << "" << QRect(327, 79, 59, 13) << true;
    // The geometry of link labels is checked loosely in components(): same position, at least this
    // size.
    QTest::newRow("RzURLLabel4") << "RzURLLabel4"
                                 << "spSkinTabSheet2"
                                 << "https://qimtarvex.github.io/"
                                 << "" << QRect(389, 54, 147, 13) << true;
    QTest::newRow("RzURLLabel1") << "RzURLLabel1"
                                 << "spSkinTabSheet2"
                                 << "qimtarvex@proton.me"
                                 << "" << QRect(389, 78, 119, 13) << true;
    // The status panel is looked up under the status bar, not under the top panel.
    QTest::newRow("spSkinStatusPanel1") << "spSkinStatusPanel1"
                                        << "AppStatusBar"
                                        << "Ctrl+Alt+M 组合键控制本程序隐藏/显示"
                                        << "" << any << true;
}

void FormTest::components() {
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(QRect, geometry);
    QFETCH(bool, enabled);
    FormFixture f;
    // The control is searched for anywhere in the window, then its direct parent's name is
    // compared.
    auto* w = f.form->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget()->objectName(), parentName);
    // Only buttons and labels give a caption. Any other widget keeps an empty text, so its caption
    // column must be "".
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        text = l->text();
    QCOMPARE(text, caption);
    QCOMPARE(w->toolTip(), hint);
    if (!geometry.isNull() && name.startsWith(QStringLiteral("RzURLLabel"))) {
        // A link label keeps its place and grows only where the stand-in font needs more room.
        QCOMPARE(w->pos(), geometry.topLeft());
        QVERIFY(w->width() >= geometry.width() && w->height() >= geometry.height());
    } else if (!geometry.isNull()) {
        // Every other control with a rectangle in its row must match it exactly.
        QCOMPARE(w->geometry(), geometry);
    }
    QCOMPARE(w->isEnabled(), enabled);
}

// The tags run from 1 to 9 and 11 to 14, so no box has tag 10. Each row is named after its tag.
void FormTest::checkBoxes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("1") << "ckMonitorFileName" << 1 << "文件的创建/改名/删除" << QRect(8, 0, 225, 25) << true;
    QTest::newRow("2") << "ckMonitorCreationDate" << 2 << "文件或目录的创建日期更改" << QRect(296, 0, 233, 25)
                       << false;
    QTest::newRow("3") << "ckMonitorDirName" << 3 << "目录的创建/改名/删除" << QRect(8, 24, 235, 25) << false;
    QTest::newRow("4") << "ckMonitorLastWrite" << 4 << "文件或目录最后修改日期改变" << QRect(296, 23, 241, 25)
                       << true;
    QTest::newRow("5") << "ckMonitorAttributes" << 5 << "文件或目录的属性更改" << QRect(8, 49, 249, 25)
                       << false;
    QTest::newRow("6") << "ckMonitorSecurity" << 6 << "文件或目录的安全设置更改" << QRect(296, 48, 264, 25)
                       << false;
    QTest::newRow("7") << "ckMonitorSize" << 7 << "文件大小更改" << QRect(8, 74, 137, 25) << false;
    QTest::newRow("8") << "ckMonitorLastAccess" << 8 << "文件或目录的最后访问日期更改"
                       << QRect(296, 70, 249, 25) << false;
    QTest::newRow("9") << "ckWatchSubTree" << 9 << "同时监视子目录" << QRect(5, 171, 236, 25) << true;
    QTest::newRow("11") << "ckSetAutoSave" << 11 << "自动保存监视记录" << QRect(13, 0, 132, 25) << true;
    QTest::newRow("12") << "ckSetAutoClear" << 12 << "开始监视时，清空以前记录" << QRect(13, 25, 167, 25)
                        << true;
    QTest::newRow("13") << "ckSetShowTray" << 13 << "显示托盘图标" << QRect(13, 50, 103, 25) << true;
    QTest::newRow("14") << "ckSetRember" << 14 << "记住最近选择" << QRect(13, 76, 108, 25) << false;
}

void FormTest::checkBoxes() {
    QFETCH(QString, name);
    QFETCH(int, tag);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(bool, ticked);
    FormFixture f;
    auto* box = f.form->findChild<QCheckBox*>(name);
    QVERIFY(box);
    // The tag is kept as a dynamic property named "tag" on each box.
    QCOMPARE(box->property("tag").toInt(), tag);
    QCOMPARE(box->text(), caption);
    QCOMPARE(box->geometry(), geometry);
    QCOMPARE(box->isChecked(), ticked);
}

void FormTest::windowAndList() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    // One version text, the project's, as --version prints it.
    QCOMPARE(w.windowTitle(), QStringLiteral("QimTarvex ") + QString::fromLatin1(programVersion()));
    // The version the window shows must equal the build's TARVEX_PROJECT_VERSION.
    QCOMPARE(QString::fromLatin1(programVersion()), QStringLiteral(TARVEX_PROJECT_VERSION));
    // Only the links are underlined, not their captions nor the version.
    for (const char* caption : {"Label2", "Label5", "Label6"}) {
        QVERIFY2(!label(w, caption)->font().underline(), caption);
    }
    QVERIFY(label(w, "RzURLLabel4")->font().underline());
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
    // Sizes are read only after the window is exposed, once layout has placed the children.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.clientArea()->size(), QSize(585, 410));
    QCOMPARE(control<QWidget>(w, "spSkinPanel1")->height(), 201);
    QCOMPARE(control<QStatusBar>(w, "AppStatusBar")->height(), 21);
    // The filter bar lies between the top panel and the list.
    QCOMPARE(filterBar(w)->geometry().top(), 201);
    // The list takes what the top panel, the filter bar and the status bar leave: 410 - 201 - 21 =
    // 188 pixels, less FilterBar::kHeight.
    QCOMPARE(listView(w)->height(), 410 - 201 - FilterBar::kHeight - 21);
    QCOMPARE(control<QTabWidget>(w, "spSkinPageControl1")->count(), 2);
    QCOMPARE(control<QTabWidget>(w, "spSkinPageControl1")->tabText(0), QStringLiteral("监视事件"));
    QCOMPARE(control<QTabWidget>(w, "spSkinPageControl1")->tabText(1), QStringLiteral("其他..."));
    QCOMPARE(control<QTabWidget>(w, "spSkinPageControl1")->currentWidget(),
             control<QWidget>(w, "spSkinTabSheet1"));
    QVERIFY(!lineEdit(w, "ePath")->isReadOnly());

    QHeaderView* h = listView(w)->header();
    // Column 0 has an empty header, and the four named columns follow it.
    QCOMPARE(listView(w)->model()->headerData(0, Qt::Horizontal).toString(), QString());
    const QStringList headers{"时间", "类型", "动作", "名称"};
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(listView(w)->model()->headerData(c + 1, Qt::Horizontal).toString(), headers[c]);
    }
    QCOMPARE(h->sectionSize(0), 18);
    QCOMPARE(h->sectionSize(1), 120);
    QCOMPARE(h->sectionSize(2), 50);
    QCOMPARE(h->sectionSize(3), 70);
    // The first four columns take 18 + 120 + 50 + 70 = 258 pixels, so the name column fills the
    // rest of the viewport.
    QCOMPARE(h->sectionSize(4), listView(w)->viewport()->width() - 258);
    QCOMPARE(listView(w)->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(listView(w)->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(listView(w)->palette().color(QPalette::Text), QColor(Qt::blue));
    // The inactive highlight is the same colour as the active one, so a selection looks the same
    // when the list loses focus.
    QCOMPARE(listView(w)->palette().color(QPalette::Inactive, QPalette::Highlight),
             listView(w)->palette().color(QPalette::Active, QPalette::Highlight));

    // The name column follows the list's width; the top panel keeps its height.
    w.resize(w.width() + 100, w.height() + 50);
    // Waits because the name column takes its new width only after the resize is processed.
    QTRY_COMPARE(h->sectionSize(4), listView(w)->viewport()->width() - 258);
    QCOMPARE(control<QWidget>(w, "spSkinPanel1")->height(), 201);

    // Each empty string stands for a separator, whose action has no text. Ten actions are expected
    // in this order.
    const QStringList items{"复制(&Y)",
                            "打开所在的文件夹(&F)",
                            "只显示此名称(&N)",
                            "不监视此名称(&X)",
                            "",
                            "清空(&C)",
                            "",
                            "保存(&S)",
                            "",
                            "打开(&O)"};
    const QList<QAction*> actions = control<QMenu>(w, "MemoPopupMenu")->actions();
    QCOMPARE(actions.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(actions[i]->text(), items[i]);
    }
    QCOMPARE(action(w, "ClearItem")->objectName(), QStringLiteral("ClearItem"));
}

void FormTest::focusOrder() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    const QList<QWidget*> order{button(w, "BTNSelDir"),
                                button(w, "BTNHelp"),
                                lineEdit(w, "ePath"),
                                control<QTabWidget>(w, "spSkinPageControl1"),
                                checkBox(w, "ckWatchSubTree"),
                                button(w, "bStart"),
                                button(w, "bStop"),
                                button(w, "BTNUpdate"),
                                listView(w)};
    // Walk the focus chain from the first and keep the panel's controls in the order met.
    QList<QWidget*> seen;
    // The walk starts at BTNSelDir and follows nextInFocusChain. Each listed control is kept the
    // first time it is met, and controls not in the list are skipped.
    QWidget* x = button(w, "BTNSelDir");
    // The focus chain is a cycle, so the walk stops after 200 steps even if a listed control is
    // never met.
    for (int steps = 0; steps < 200 && seen.size() < order.size(); ++steps, x = x->nextInFocusChain()) {
        if (order.contains(x) && !seen.contains(x)) {
            seen << x;
        }
    }
    QCOMPARE(seen, order);
    // Neighbouring check boxes in the focus chain must be direct successors, with nothing in
    // between.
    QCOMPARE(checkBox(w, "ckMonitorFileName")->nextInFocusChain(), checkBox(w, "ckMonitorCreationDate"));
    QCOMPARE(checkBox(w, "ckMonitorCreationDate")->nextInFocusChain(), checkBox(w, "ckMonitorDirName"));
    QCOMPARE(checkBox(w, "ckSetShowTray")->nextInFocusChain(), checkBox(w, "ckSetRember"));
}

void FormTest::frameRollUpAndMinimumWidth() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.minimumWidth(), 592);
    w.resize(400, w.height());
    // Asking for 400 pixels leaves the width at the minimum of 592.
    QCOMPARE(w.width(), 592);

    const int before = w.height();
    const int minimumBefore = w.minimumHeight();
    w.titleBar()->rollUpButton()->click();
    QVERIFY(w.rolledUp());
    // Rolled up, only the title bar remains, under 60 pixels, and the client area is hidden.
    QVERIFY(w.height() < 60);
    QVERIFY(!w.clientArea()->isVisible());
    w.titleBar()->rollUpButton()->click();
    QVERIFY(!w.rolledUp());
    QCOMPARE(w.height(), before);
    QVERIFY(w.clientArea()->isVisible());
    // Rolling down brings back both the height and the minimum height from before.
    QCOMPARE(w.minimumHeight(), minimumBefore);
}

void FormTest::pictures() {
    // Only these indices are checked for pictures. Indices 9 and 18 are checked below to have
    // none, and any other index is not tested.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 15, 17}) {
        const QIcon icon = imageMsg(i);
        QVERIFY2(!icon.isNull(), qPrintable(QString::number(i)));
        const QImage img = icon.pixmap(16, 16).toImage();
        QCOMPARE(img.size(), QSize(16, 16));
        // Something is drawn, and the corners stay transparent where the picture allows it.
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaque += qAlpha(img.pixel(x, y)) > 128;
        // More than 20 of the 256 pixels must have an alpha above 128, so the icon is not blank.
        QVERIFY2(opaque > 20, qPrintable(QString::number(i)));
    }
    QVERIFY(imageMsg(9).isNull());
    QVERIFY(imageMsg(18).isNull());
    QCOMPARE(programPixmap32().size(), QSize(32, 32));
}

void FormTest::folderDialog() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    lineEdit(w, "ePath")->setText(QStringLiteral("/tmp"));
    // The scripted answers are used in order: an empty string for cancel, the folder already
    // shown, then a new one.
    f.dialogs->folders = {QString(), QStringLiteral("/tmp"), QStringLiteral("/var")};
    int changes = 0;
    QObject::connect(lineEdit(w, "ePath"), &QLineEdit::textChanged, [&] { ++changes; });

    button(w, "BTNSelDir")->click();  // cancelled
    // The dialog opens at the current path, given in native separators.
    QCOMPARE(f.dialogs->folderStarts.last(), QDir::toNativeSeparators(QStringLiteral("/tmp")));
    QCOMPARE(lineEdit(w, "ePath")->text(), QStringLiteral("/tmp"));
    button(w, "BTNSelDir")->click();  // the same folder: no change event, nothing recorded
    QCOMPARE(changes, 0);
    button(w, "BTNSelDir")->click();
    QCOMPARE(lineEdit(w, "ePath")->text(), QStringLiteral("/var"));
    QCOMPARE(changes, 1);
    // The chosen folder reaches the settings field even though nothing is written to the settings
    // file.
    QCOMPARE(w.settings().FWatchDir, std::string("/var"));
    QVERIFY(!f.appDir.path().empty());
    QVERIFY(!std::filesystem::exists(f.appDir.path() / "Tarvex.ini"));  // remembering is off
    QCOMPARE(f.dialogs->unexpected, 0);

    // A name the system code page cannot hold (Korean under code page 936) is refused at once, saying why.
    const QString korean = QStringLiteral("/tmp/한국폴더");
    // If the code page round trip keeps the name, the refusal cannot be shown, so the test ends
    // here.
    if (fromAnsi(toAnsi(korean)) == korean) {
        return;  // this code page holds it
    }
    f.dialogs->folders = {korean};
    button(w, "BTNSelDir")->click();
    // The refused name leaves the box unchanged and produces exactly one message that names it.
    QCOMPARE(lineEdit(w, "ePath")->text(), QStringLiteral("/var"));
    QCOMPARE(f.dialogs->messages.size(), 1);
    QVERIFY(f.dialogs->messages.last().contains(korean));
}

void FormTest::doubleClickOnDirectoryBox() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f.dialogs->folders = {QStringLiteral("/usr")};
    // A double-click on the box opens the folder dialog, which answers "/usr".
    QTest::mouseDClick(lineEdit(w, "ePath"), Qt::LeftButton);
    QCOMPARE(lineEdit(w, "ePath")->text(), QStringLiteral("/usr"));
    // A disabled box (during a watch) opens nothing.
    lineEdit(w, "ePath")->setEnabled(false);
    QTest::mouseDClick(lineEdit(w, "ePath"), Qt::LeftButton);
    // folderStarts still holds one entry, so the disabled box opened no dialog.
    QCOMPARE(f.dialogs->folderStarts.size(), 1);
}

void FormTest::helpAndUpdate() {
    FormFixture f;
    const QString appDir = QString::fromStdString(f.appDir.str() + "/");
    // No help beside the program: a message naming the help file, nothing opened.
    button(*f.form, "BTNHelp")->click();
    QCOMPARE(f.opened->size(), 0);
    QCOMPARE(f.dialogs->messages.size(), 1);
    // The message names the expected help file path in native separators.
    QVERIFY(f.dialogs->messages.last().contains(QDir::toNativeSeparators(appDir + "TarvexHelp.chm")));
    // The help pages beside it (a build folder), then TarvexHelp.chm (the zip), which comes first.
    const QString page = QLocale::system().language() == QLocale::Chinese ? "index.html" : "en.html";
    f.appDir.write("help/" + page.toStdString(), "<html></html>");
    button(*f.form, "BTNHelp")->click();
    QCOMPARE(f.opened->last(), QUrl::fromLocalFile(appDir + "help/" + page));
    f.appDir.write("TarvexHelp.chm", "ITSF");
    button(*f.form, "BTNHelp")->click();
    QCOMPARE(f.opened->last(), QUrl::fromLocalFile(appDir + "TarvexHelp.chm"));
    // Once help is found, no further message is shown, so the count stays at 1.
    QCOMPARE(f.dialogs->messages.size(), 1);

    f.opened->clear();
    button(*f.form, "BTNHelp")->click();
    button(*f.form, "BTNUpdate")->click();
    QCOMPARE(f.opened->size(), 2);
    // Help opened first, so the update link is the second URL asked for.
    QCOMPARE(f.opened->at(1), QUrl(QString::fromLatin1(kUpdateUrl)));
    QVERIFY(f.opened->at(1).toString().startsWith(QStringLiteral("https://")));

    // Link labels: a target that opens turns the label to the visited colour; one that fails leaves it.
    auto* home = qobject_cast<LinkLabel*>(control<LinkLabel>(*f.form, "RzURLLabel4"));
    auto* mail = qobject_cast<LinkLabel*>(control<LinkLabel>(*f.form, "RzURLLabel1"));
    QVERIFY(home && mail);
    QTest::mouseClick(home, Qt::LeftButton);
    QCOMPARE(f.opened->last(), QUrl(QStringLiteral("https://qimtarvex.github.io/")));
    QVERIFY(home->visited());
    QCOMPARE(home->palette().color(QPalette::WindowText), LinkLabel::kVisited);
    *f.openFails = true;
    QTest::mouseClick(mail, Qt::LeftButton);
    QVERIFY(!mail->visited());
    QCOMPARE(mail->target().scheme(), QStringLiteral("mailto"));
    // A failed open leaves the label unvisited, in the unvisited colour.
    QCOMPARE(mail->palette().color(QPalette::WindowText), LinkLabel::kUnvisited);
}

void FormTest::closeQuestion() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The answers are used in order: "no" refuses the first close and "yes" allows the second.
    f.dialogs->yesNo = {false, true};
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QCOMPARE(f.dialogs->questions.last(), QStringLiteral("您确认要退出目录监视软件?"));
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    // The end of the session closes without asking.
    w.show();
    // If the end-of-session call never quits the event loop, the fallback timer ends exec() with
    // -1 after 10 seconds.
    QTimer fallback;  // a loop that the end of the session does not end gives -1
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    fallback.start(10000);
    // The call is queued to run inside exec(), so an exit code of 0 shows that the end-of-session
    // handler itself quit the loop.
    QTimer::singleShot(0, &w, [&w] { w.WMQueryEndSession(); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(w.endingSession());
    QVERIFY(w.close());
    // Only the two earlier closes asked a question: closing at the end of the session asks
    // nothing.
    QCOMPARE(f.dialogs->questions.size(), 2);
}

// A full stop is added after a final letter (Chinese included) or digit. None is added after a
// final "." or ")", and an empty text stays empty.
void FormTest::errorBoxText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "File not found"
                            << "File not found.";
    QTest::newRow("digit") << "I/O error 32"
                           << "I/O error 32.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("bracket") << "List index out of bounds (0)"
                             << "List index out of bounds (0)";
    QTest::newRow("quote") << "'x' is not a valid integer value"
                           << "'x' is not a valid integer value.";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("chinese") << "无法写入"
                             << "无法写入.";
}

void FormTest::errorBoxText() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // The global function is named with "::" because the slot errorBoxText would otherwise hide
    // it.
    QCOMPARE(::errorBoxText(text), shown);
}

QTEST_MAIN(FormTest)
#include "form_test.moc"
