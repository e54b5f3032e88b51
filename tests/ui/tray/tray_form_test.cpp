#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"
#include "ui/event_list_model.h"
#include "ui/form_probe.h"
#include "ui/tform_tarvex.h"
#include "ui/tray_icon.h"

namespace fs = std::filesystem;

namespace {

// Answers every question as told and counts them; no real dialog ever opens.
class ScriptedDialogs : public Dialogs {
public:
    explicit ScriptedDialogs(int* questions, bool yes) : questions_(questions), yes_(yes) {}
    void showMessage(const QString&) override {}
    bool askYesNo(const QString&) override {
        ++*questions_;
        return yes_;
    }
    void showError(const QString&) override {}
    std::optional<QString> chooseFolder(const QString&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QStringList> chooseOpenFiles(const QString&, const QString&) override {
        return std::nullopt;
    }

private:
    int* questions_;
    bool yes_;
};

// Runs the program's event loop until the program asks it to end (returns its exit code) or 10 s pass
// (returns -1). The application's own loop, as in the program: once ended, it can be run again by the next
// test.
int runUntilExit() {
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    fallback.start(10000);
    return QCoreApplication::exec();
}

std::string readAllLogs(const fs::path& logDir) {
    std::string all;
    if (!fs::is_directory(logDir)) {
        return all;
    }
    for (const auto& e : fs::directory_iterator(logDir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

constexpr int kM = 0x4D;

}  // namespace

class TrayFormTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TFormTarvex> makeForm(bool answerYes = false, const std::string& ini = {}) {
        if (!ini.empty()) {
            appDir_->write("Tarvex.ini", ini);
        }
        FormOptions options;
        options.dialogs = std::make_unique<ScriptedDialogs>(&questions_, answerYes);
        options.appDir = appDir_->str() + "/";
        auto form = std::make_unique<TFormTarvex>(std::move(options));
        trayIcon(*form)->hostAvailable = [] { return true; };  // a desktop with a notification area
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) {
            qWarning("the window was not exposed");
        }
        return form;
    }

    void startWatching(TFormTarvex& form) {
        lineEdit(form, "ePath")->setText(QString::fromStdString(watched_->str()));
        button(form, "bStart")->click();
        QVERIFY(button(form, "bStop")->isEnabled());
    }

private slots:
    void init() {
        appDir_ = std::make_unique<tarvex::testing::TempDir>();
        watched_ = std::make_unique<tarvex::testing::TempDir>();
        questions_ = 0;
    }
    void cleanup() {
        watched_.reset();
        appDir_.reset();
    }

    // showtray on: the hot key hides and shows the window, the icon stays; other keys do nothing.
    void hotKeyHidesAndShowsKeepingIcon() {
        auto form = makeForm();
        form->WMHotKey(kM + 1);
        QVERIFY(form->isVisible());
        form->WMHotKey(kM);
        QVERIFY(!form->isVisible());
        QVERIFY(trayIcon(*form)->isEnabled());
        form->WMHotKey(kM);
        QVERIFY(form->isVisible());
        QVERIFY(trayIcon(*form)->isEnabled());
    }

    // showtray off: no icon at start; a hide leaves nothing; a show brings window and icon; the next hide
    // removes both again.
    void hotKeyWithShowTrayOff() {
        auto form = makeForm(false, "[Set]\r\nshowtray=0\r\n");
        QVERIFY(!trayIcon(*form)->isEnabled());
        QVERIFY(checkBox(*form, "ckSetShowTray")
                    ->isChecked());  // remembering off: the box keeps its design state
        form->WMHotKey(kM);
        QVERIFY(!form->isVisible());
        QVERIFY(!trayIcon(*form)->isEnabled());
        form->WMHotKey(kM);
        QVERIFY(form->isVisible());
        QVERIFY(trayIcon(*form)->isEnabled());
        form->WMHotKey(kM);
        QVERIFY(!form->isVisible());
        QVERIFY(!trayIcon(*form)->isEnabled());
    }

    // Minimised to the tray, the hot key takes the hide step; then neither "显示(&S)" nor a double click
    // shows the window, only the hot key does, in front and not minimised.
    void minimisedThenHotKeyThenOnlyHotKeyShows() {
        auto form = makeForm();
        form->showMinimized();
        QTRY_VERIFY(trayIcon(*form)->isMinimisedToTray());
        form->WMHotKey(kM);
        QVERIFY(!form->isVisible());
        form->NShowClick();
        emit trayIcon(*form)->systemTrayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QGuiApplication::sync();  // what the click and the window system set going has happened
        QVERIFY(!form->isVisible());
        form->WMHotKey(kM);
        QVERIFY(form->isVisible());
        QVERIFY(!form->isMinimized());
    }

    void showCommandRestoresMinimisedWindow() {
        auto form = makeForm();
        form->showMinimized();
        QTRY_VERIFY(!form->isVisible());
        trayIcon(*form)->NShow()->trigger();
        QTRY_VERIFY(form->isVisible());
        QVERIFY(!form->isMinimized());
    }

    // "退出(&E)" while watching, answered "no": the watch has stopped, Start is back, the window stays.
    void exitAnsweredNoStopsWatchAndStays() {
        auto form = makeForm(false);
        startWatching(*form);
        form->NExitClick();
        QCOMPARE(questions_, 1);
        QVERIFY(!button(*form, "bStop")->isEnabled());
        QVERIFY(button(*form, "bStart")->isEnabled());
        QVERIFY(!form->monitor().running());
        QVERIFY(form->isVisible());
    }

    // "退出(&E)" answered "yes" ends the program also when the window is hidden in the tray, where closing a
    // hidden window would not end the event loop by itself.
    void exitAnsweredYesEndsProgramFromTray() {
        auto form = makeForm(true);
        form->showMinimized();
        QTRY_VERIFY(trayIcon(*form)->isMinimisedToTray());
        QTimer::singleShot(0, form.get(), [&form] { form->NExitClick(); });
        QCOMPARE(runUntilExit(), 0);
        QCOMPARE(questions_, 1);
    }

    // The end of the session (SIGTERM here) while watching with the window hidden: no question, the watch is
    // ended, the program leaves its event loop with 0 and the daily log holds the change recorded before.
    void sessionEndWhileWatchingQuitsWithoutQuestion() {
        auto form = makeForm(false);
        startWatching(*form);
        watched_->write("made-before-logout.txt", "x");
        QTRY_VERIFY(listModel(*form)->rows() >= 1);
        form->WMHotKey(kM);

        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QCOMPARE(runUntilExit(), 0);
        QCOMPARE(questions_, 0);
        QVERIFY(form->endingSession());
        QVERIFY(!form->monitor().running());
        QVERIFY(readAllLogs(appDir_->path() / "Log").find("made-before-logout.txt") != std::string::npos);

        // Closing now (as the window goes) asks nothing either.
        QVERIFY(form->close());
        QCOMPARE(questions_, 0);
    }

private:
    std::unique_ptr<tarvex::testing::TempDir> appDir_;
    std::unique_ptr<tarvex::testing::TempDir> watched_;
    int questions_ = 0;
};

QTEST_MAIN(TrayFormTest)
#include "tray_form_test.moc"
