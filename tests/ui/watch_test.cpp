// Start and Stop as the window sees them: the filter check, failures, the enabled states, changes arriving as
// rows (and in the daily log), the list menu during a watch, and closing while watching.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "form_fixture.h"
#include "platform/os_error.h"
#include "support/temp_dir.h"
#include "ui/event_list_model.h"
#include "ui/pictures.h"
#include "ui/qt_text.h"

namespace {

// A name below the watched folder, as the system reports it.
#ifdef _WIN32
constexpr const char* kSubFile = "sub\\b.txt";
#else
constexpr const char* kSubFile = "sub/b.txt";
#endif

// Wine hands a change on from its own server, a moment after the write; Windows has it queued when the write
// returns.
bool underWine() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

void untickAllEventBoxes(TFormTarvex& w) {
    for (QCheckBox* b : {checkBox(w, "ckMonitorFileName"), checkBox(w, "ckMonitorCreationDate"),
                         checkBox(w, "ckMonitorDirName"), checkBox(w, "ckMonitorLastWrite"),
                         checkBox(w, "ckMonitorAttributes"), checkBox(w, "ckMonitorSecurity"),
                         checkBox(w, "ckMonitorSize"), checkBox(w, "ckMonitorLastAccess")}) {
        b->setChecked(false);
    }
}

bool idle(TFormTarvex& w) {
    return lineEdit(w, "ePath")->isEnabled() && button(w, "BTNSelDir")->isEnabled() &&
           button(w, "bStart")->isEnabled() && !button(w, "bStop")->isEnabled();
}

bool watching(TFormTarvex& w) {
    return !lineEdit(w, "ePath")->isEnabled() && !button(w, "BTNSelDir")->isEnabled() &&
           !button(w, "bStart")->isEnabled() && button(w, "bStop")->isEnabled();
}

}  // namespace

class WatchTest : public QObject {
    Q_OBJECT
private slots:
    void noFilterKeepsTheList();
    void openFailureClearsAndStaysIdle();
    void startRecordStop();
    void autoclearOffKeepsRows();
    void dailyLogFailureKeepsRecording();
    void closingWhileWatchingEnds();
    void theWatchedFolderGoneAndBackIsShownLoggedAndReadBack();
    void makersNotAvailableSaidOnceRowsRecordedAsBefore();
    void makersNamedInTheColumnNotInTheDailyLog();
};

void WatchTest::noFilterKeepsTheList() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    listModel(w)->appendRow(0, "t", "文件", "新建", "a");
    untickAllEventBoxes(w);
    button(w, "bStart")->click();
    QCOMPARE(f.dialogs->messages, QStringList{QStringLiteral("未选择监视选项!")});
    QCOMPARE(listModel(w)->rows(), std::size_t{1});
    QVERIFY(idle(w));
}

void WatchTest::openFailureClearsAndStaysIdle() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    // The box shows the system's own text for the failure of the empty name.
#ifdef _WIN32
    const int noPath = ERROR_PATH_NOT_FOUND;
#else
    const int noPath = ENOENT;
#endif
    listModel(w)->appendRow(0, "t", "文件", "新建", "a");
    lineEdit(w, "ePath")->setText(QString());
    button(w, "bStart")->click();
    QCOMPARE(listModel(w)->rows(), std::size_t{0});
    QCOMPARE(f.dialogs->messages.size(), 1);
    QCOMPARE(f.dialogs->messages.takeLast(), fromAnsi(tarvex::sysErrorMessage(noPath)));
    QVERIFY(idle(w));
    // A typed folder that is not there is refused before anything starts, naming it: the rows stay.
    const QString missing = QString::fromStdString(f.appDir.str() + "/missing");
    listModel(w)->appendRow(0, "t", "文件", "新建", "a");
    lineEdit(w, "ePath")->setText(missing);
    button(w, "bStart")->click();
    QCOMPARE(listModel(w)->rows(), std::size_t{1});
    QCOMPARE(f.dialogs->messages.size(), 1);
    QVERIFY(f.dialogs->messages.takeLast().contains(missing));
    QVERIFY(idle(w));
}

void WatchTest::startRecordStop() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    tarvex::testing::TempDir watched;
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.str()));
    listModel(w)->appendRow(0, "t", "文件", "新建", "old row");
    QVERIFY(startWatching(w));
    QVERIFY2(f.dialogs->messages.isEmpty(), qPrintable(f.dialogs->messages.join('|')));
    QVERIFY(watching(w));
    QCOMPARE(listModel(w)->rows(), std::size_t{0});  // autoclear is on

    w.MemoPopupMenuPopup();
    QVERIFY(!action(w, "OpenItem")->isEnabled());

    watched.write("a.txt", "x");
    std::filesystem::create_directory(watched.path() / "sub");
    watched.write("sub/b.txt", "y");
    QTRY_VERIFY_WITH_TIMEOUT(listModel(w)->rowCount() >= 3, 5000);
    const auto& rows = listModel(w)->store();
    QCOMPARE(rows.text(0, tarvex::kNameText), std::string_view("a.txt"));
    // The rows hold the system code page's text.
    QCOMPARE(rows.text(0, tarvex::kKindText), std::string_view(ansi("文件")));
    QCOMPARE(rows.text(0, tarvex::kActionText), std::string_view(ansi("新建")));
    QCOMPARE(rows.stateIndex(0), 0);
    bool subFile = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        subFile = subFile || rows.text(i, tarvex::kNameText) == kSubFile;
    }
    QVERIFY(subFile);

    w.MemoPopupMenuPopup();
    QVERIFY(action(w, "ClearItem")->isEnabled());
    QVERIFY(action(w, "SaveItem")->isEnabled());
    QVERIFY(!action(w, "OpenItem")->isEnabled());

    // Autosave is on by default: the rows went to today's daily log beside the program.
    const std::string log = w.monitor().dailyLogName();
    QVERIFY(std::filesystem::equivalent(std::filesystem::path(log).parent_path(), f.appDir.path() / "Log"));
    std::ifstream in(log, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QVERIFY(content.find(ansi("?文件?新建?a.txt\r\n")) != std::string::npos);
    // Save proposes that daily log.
    f.dialogs->saves = {QString()};
    action(w, "SaveItem")->trigger();
    QCOMPARE(f.dialogs->saveProposals.last(), QString::fromStdString(log));

    // A change made just before Stop is still recorded, by Stop itself: the change completes before Stop's
    // packet, and Stop serves the decode pass that the wait thread asks for meanwhile. No event is processed
    // between the change and the check, so the row cannot come from the window's own queued call.
    const std::size_t before = rows.size();
    watched.write("last.txt", "z");
    if (underWine()) {
        QTRY_VERIFY_WITH_TIMEOUT(listModel(w)->rows() > before, 5000);
    }
    button(w, "bStop")->click();
    QVERIFY(idle(w));
    QVERIFY(listModel(w)->rows() > before);
    QCOMPARE(listModel(w)->store().text(listModel(w)->rows() - 1, tarvex::kNameText),
             std::string_view("last.txt"));
    const std::size_t after = listModel(w)->rows();
    watched.write("late.txt", "z");
    // Stop has ended the wait thread: what it still asked the window for is queued by now. Run it all.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(listModel(w)->rows(), after);  // stopped: nothing more
    QCOMPARE(f.dialogs->errors, QStringList());
}

void WatchTest::autoclearOffKeepsRows() {
    FormFixture f("[Set]\r\nautoclear=0\r\n");
    TFormTarvex& w = *f.form;
    tarvex::testing::TempDir watched;
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.str()));
    listModel(w)->appendRow(0, "t", "文件", "新建", "kept");
    button(w, "bStart")->click();
    QVERIFY(watching(w));
    QCOMPARE(listModel(w)->rows(), std::size_t{1});
    button(w, "bStop")->click();
    QVERIFY(idle(w));
}

void WatchTest::dailyLogFailureKeepsRecording() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    f.appDir.write("Log", "a file where the log folder should be");
    tarvex::testing::TempDir watched;
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.str()));
    QVERIFY(startWatching(w));
    QVERIFY(watching(w));
    for (int i = 0; i < 5; ++i) {
        watched.write("f" + std::to_string(i), "");
    }
    // Every change still becomes a row; the failing daily log is reported once, not per row.
    QTRY_VERIFY_WITH_TIMEOUT(listModel(w)->rowCount() >= 5, 5000);
    QTRY_COMPARE(f.dialogs->errors.size(), 1);
    watched.write("later", "");
    QTRY_VERIFY_WITH_TIMEOUT(listModel(w)->rowCount() >= 6, 5000);
    QCOMPARE(f.dialogs->errors.size(), 1);
    button(w, "bStop")->click();
    QVERIFY(idle(w));
}

void WatchTest::closingWhileWatchingEnds() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    tarvex::testing::TempDir watched;
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.str()));
    w.show();
    QVERIFY(startWatching(w));
    QVERIFY(watching(w));
    for (int i = 0; i < 200; ++i) {
        watched.write("f" + std::to_string(i), "x");
    }
    f.dialogs->yesNo = {true};
    QVERIFY(w.close());
    QVERIFY(!w.monitor().running());
    f.form.reset();  // the window goes while changes may still be queued: no hang, no late call into it
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

namespace {

// The row of the list whose action text is `action`, or -1.
int rowWithAction(const EventListModel& model, std::string_view action) {
    const auto& rows = model.store();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows.text(i, tarvex::kActionText) == action) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

void WatchTest::theWatchedFolderGoneAndBackIsShownLoggedAndReadBack() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    tarvex::testing::TempDir parent;
    const std::filesystem::path watched = parent.path() / "w";
    std::filesystem::create_directory(watched);
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.string()));
    QVERIFY(startWatching(w));
    QVERIFY(watching(w));
#ifdef _WIN32
    // Wine keeps a deleted folder until the last handle to it closes, the watch's own included: there the
    // folder goes by moving away, which the watch sees the same way. Wine cannot move a folder while it is
    // being listed (its listing handle does not share deletion), as the watch does right after Start: try
    // again.
    std::error_code notMoved;
    for (int tries = 0; tries < 50; ++tries) {
        std::filesystem::rename(watched, parent.path() / "moved", notMoved);
        if (!notMoved) {
            break;
        }
        QTest::qWait(100);
    }
    QVERIFY2(!notMoved, notMoved.message().c_str());
#else
    std::filesystem::remove(watched);
#endif
    QTRY_VERIFY_WITH_TIMEOUT(rowWithAction(*listModel(w), ansi("遗漏变化")) >= 0, 5000);
    QVERIFY(watching(w));  // still watching: the folder may come back
    std::filesystem::create_directory(watched);
    QTRY_VERIFY_WITH_TIMEOUT(rowWithAction(*listModel(w), ansi("恢复监视")) >= 0, 5000);
    std::ofstream{watched / "f.txt"};  // one creation, no write
    QTRY_VERIFY_WITH_TIMEOUT(rowWithAction(*listModel(w), ansi("新建")) >= 0, 5000);

    const auto& rows = listModel(w)->store();
    const auto lost = static_cast<std::size_t>(rowWithAction(*listModel(w), ansi("遗漏变化")));
    QCOMPARE(rows.stateIndex(lost), 5);
    QCOMPARE(rows.text(lost, tarvex::kKindText), std::string_view(ansi("目录")));
    QCOMPARE(rows.text(lost, tarvex::kNameText), std::string_view(ansi("(监视的目录已不存在, 等它再出现)")));
    QVERIFY(!imageMsgPixmap(5).isNull());
    button(w, "bStop")->click();
    QVERIFY(idle(w));

    // The daily log holds the three in order, and Open reads them back.
    const std::string log = w.monitor().dailyLogName();
    std::ifstream in(log, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t a = content.find(ansi("?目录?遗漏变化?(监视的目录已不存在, 等它再出现)\r\n"));
    const std::size_t b = content.find(ansi("?目录?恢复监视?(目录又出现了, 重新监视)\r\n"));
    const std::size_t c = content.find(ansi("?文件?新建?f.txt\r\n"));
    QVERIFY(a != std::string::npos && b != std::string::npos && c != std::string::npos);
    QVERIFY(a < b && b < c);
    QCOMPARE(content.substr(content.rfind("\n", a) + 1, 2), std::string("5?"));
    action(w, "ClearItem")->trigger();
    f.dialogs->opens = {QStringList{QString::fromStdString(log)}};
    action(w, "OpenItem")->trigger();
    // Windows may follow the creation with a modification of the new file: every line of the log comes back.
    const auto lines = static_cast<int>(std::count(content.begin(), content.end(), '\n'));
    QVERIFY(lines >= 3);
    QTRY_COMPARE(listModel(w)->rowCount(), lines);
    QCOMPARE(listModel(w)->store().stateIndex(0), 5);
    QCOMPARE(listModel(w)->store().text(1, tarvex::kActionText), std::string_view(ansi("恢复监视")));
}

QTEST_MAIN(WatchTest)
void WatchTest::makersNotAvailableSaidOnceRowsRecordedAsBefore() {
    // A helper that cannot be started: as root it is run directly, otherwise through pkexec; either way it
    // is not there.
    qputenv("TARVEX_WHO_HELPER", "/nonexistent/qimtarvex-who");
    FormFixture f;
    TFormTarvex& w = *f.form;
    QVERIFY(listView(w)->header()->isSectionHidden(EventListModel::kMakerColumn));  // off by default
    checkBox(w, "ckSetWho")->click();
    QVERIFY(w.settings().FWho);
    QVERIFY(!listView(w)->header()->isSectionHidden(EventListModel::kMakerColumn));
    QCOMPARE(
        listModel(w)->headerData(EventListModel::kMakerColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
        QStringLiteral("修改者"));
    tarvex::testing::TempDir watched;
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.str()));
    QVERIFY(startWatching(w));
    QVERIFY(watching(w));
    QTRY_COMPARE_WITH_TIMEOUT(f.dialogs->messages.size(), 1, 10000);
    QVERIFY2(f.dialogs->messages.first().startsWith(QStringLiteral("修改者: 不可用")),
             qPrintable(f.dialogs->messages.first()));
    QVERIFY(label(w, "spSkinStatusPanel1")->toolTip().startsWith(QStringLiteral("修改者: 不可用")));

    watched.write("a.txt", "x");
    QTRY_VERIFY_WITH_TIMEOUT(listModel(w)->rowCount() >= 1, 5000);
    QCOMPARE(listModel(w)->store().text(0, tarvex::kNameText), std::string_view("a.txt"));
    QVERIFY(
        listModel(w)->data(listModel(w)->index(0, EventListModel::kMakerColumn), Qt::DisplayRole).isNull());
    // The daily log keeps its format: no maker there.
    std::ifstream in(w.monitor().dailyLogName(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QVERIFY(content.find(ansi("?文件?新建?a.txt\r\n")) != std::string::npos);

    // Said once: a second watch says nothing more, once it knows again that makers cannot be named (the
    // tooltip was cleared with the first watch).
    button(w, "bStop")->click();
    QVERIFY(label(w, "spSkinStatusPanel1")->toolTip().isEmpty());
    button(w, "bStart")->click();
    QVERIFY(watching(w));
    QTRY_VERIFY_WITH_TIMEOUT(
        label(w, "spSkinStatusPanel1")->toolTip().startsWith(QStringLiteral("修改者: 不可用")), 10000);
    QCoreApplication::processEvents();  // the notice would have been queued with the state
    QCOMPARE(f.dialogs->messages.size(), 1);
    button(w, "bStop")->click();
    qunsetenv("TARVEX_WHO_HELPER");
}

void WatchTest::makersNamedInTheColumnNotInTheDailyLog() {
#ifdef _WIN32
    QSKIP("Windows reports no makers");
#else
    const QString helper = QCoreApplication::applicationDirPath() + "/../../qimtarvex-who";
    if (geteuid() != 0 || !QFileInfo::exists(helper) || std::system("command -v runuser >/dev/null") != 0) {
        QSKIP("needs root, the built helper and runuser");
    }
    tarvex::testing::TempDir watched;
    std::filesystem::permissions(watched.path(), std::filesystem::perms::all);
    // fanotify needs a file system with file handles for the folders: a tmpfs of the test's own.
    if (mount("tmpfs", watched.str().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0777") != 0) {
        QSKIP("cannot mount a tmpfs");
    }
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{watched.str()};
    qputenv("TARVEX_WHO_HELPER", helper.toUtf8());
    FormFixture f;
    TFormTarvex& w = *f.form;
    checkBox(w, "ckSetWho")->click();
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.str()));
    QVERIFY(startWatching(w));
    QVERIFY(watching(w));
    // A kernel or container without fanotify's directory handles and pidfds ends the helper at its start.
    const auto helperSaid = [&w] {
        const QString tip = label(w, "spSkinStatusPanel1")->toolTip();
        return !tip.isEmpty() && !tip.startsWith(QStringLiteral("修改者: 正在启动助手"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(helperSaid(), 10000);
    if (!label(w, "spSkinStatusPanel1")->toolTip().startsWith(QStringLiteral("修改者: 助手在监听"))) {
        const QString why = label(w, "spSkinStatusPanel1")->toolTip();
        button(w, "bStop")->click();
        qunsetenv("TARVEX_WHO_HELPER");
        QSKIP(qPrintable("the helper cannot listen here: " + why));
    }

    // The shell writes the file itself and lives on meanwhile: it is named for certain.
    QCOMPARE(
        std::system(("runuser -u nobody -- sh -c 'echo x > " + watched.str() + "/a.txt; sleep 0.2'").c_str()),
        0);
    const auto maker = [&w] {
        return listModel(w)->rowCount() == 0
                   ? QString()
                   : listModel(w)
                         ->data(listModel(w)->index(0, EventListModel::kMakerColumn), Qt::DisplayRole)
                         .toString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(maker().startsWith(QStringLiteral("sh (")), 10000);
    QVERIFY2(maker().endsWith(QStringLiteral("), nobody")), qPrintable(maker()));
    QCOMPARE(listModel(w)->store().text(0, tarvex::kNameText), std::string_view("a.txt"));
    QVERIFY(f.dialogs->messages.isEmpty());
    std::ifstream in(w.monitor().dailyLogName(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QVERIFY(content.find(ansi("?文件?新建?a.txt\r\n")) != std::string::npos);
    QVERIFY(content.find("nobody") == std::string::npos);
    button(w, "bStop")->click();
    QVERIFY(label(w, "spSkinStatusPanel1")->toolTip().isEmpty());
    qunsetenv("TARVEX_WHO_HELPER");
#endif
}

#include "watch_test.moc"
