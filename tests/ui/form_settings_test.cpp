// Settings as the window applies them: remembered choices at start-up, write-through on clicks, the tray box,
// and a refused write shown without stopping the program.
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "form_fixture.h"
#include "ui/event_list_model.h"
#include "ui/tray_icon.h"

class FormSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void rememberedChoicesAtStartUp();
    void rememberingOffKeepsDesignStates();
    void clicksWriteThrough();
    void refusedWriteIsShown();
    void jsonLinesBox();
};

void FormSettingsTest::rememberedChoicesAtStartUp() {
    FormFixture f(
        "[Tarvex]\r\nDir=/srv/data\r\n[Event]\r\nSJ1=0\r\nSJ7=1\r\nSJ9=0\r\n[Set]\r\nremeberset=1\r\n");
    TFormTarvex& w = *f.form;
    QCOMPARE(lineEdit(w, "ePath")->text(), QStringLiteral("/srv/data"));
    QVERIFY(!checkBox(w, "ckMonitorFileName")->isChecked());
    QVERIFY(checkBox(w, "ckMonitorSize")->isChecked());
    QVERIFY(
        !checkBox(w, "ckWatchSubTree")->isChecked());  // absent keys read false/default, not the design state
    QVERIFY(checkBox(w, "ckMonitorLastWrite")->isChecked());  // SJ4 absent: its default, ticked
    QVERIFY(checkBox(w, "ckSetRember")->isChecked());
    QVERIFY(!w.loading());
    QVERIFY(!w.subtreeTicked());
    QVERIFY(f.dialogs->errors.isEmpty());
    // The boxes wrote nothing while loading; the directory was written back unchanged.
    const std::string ini = f.appDir.read("Tarvex.ini");
    QVERIFY(ini.find("Dir=/srv/data") != std::string::npos);
    QVERIFY(ini.find("SJ4") == std::string::npos);
}

void FormSettingsTest::rememberingOffKeepsDesignStates() {
    FormFixture f("[Tarvex]\r\nDir=/srv/data\r\n[Set]\r\nshowtray=0\r\nautosave=0\r\n");
    TFormTarvex& w = *f.form;
    QCOMPARE(lineEdit(w, "ePath")->text(), QString());
    QVERIFY(checkBox(w, "ckSetShowTray")->isChecked());
    QVERIFY(checkBox(w, "ckSetAutoSave")->isChecked());
    QVERIFY(!trayIcon(w)->isEnabled());  // the file's value acts although the box shows the design state
    // So does autosave: a change is listed but no daily log line is written, until the box is clicked (a
    // running watch follows the box at once).
    tarvex::testing::TempDir watched;
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.str()));
    QVERIFY(startWatching(w));
    watched.write("before.txt", "");
    // A second file's row comes after every row of the first (Windows may add a write to a creation).
    watched.write("mark.txt", "");
    QTRY_VERIFY_WITH_TIMEOUT(
        listModel(w)->rows() > 0 &&
            listModel(w)->store().text(listModel(w)->rows() - 1, tarvex::kNameText) == "mark.txt",
        10000);
    QVERIFY(!std::filesystem::exists(f.appDir.path() / "Log"));
    checkBox(w, "ckSetAutoSave")->click();
    checkBox(w, "ckSetAutoSave")->click();
    watched.write("after.txt", "");
    QTRY_VERIFY_WITH_TIMEOUT(!w.monitor().dailyLogName().empty(), 10000);
    const std::string log =
        f.appDir.read("Log/" + std::filesystem::path(w.monitor().dailyLogName()).filename().string());
    QVERIFY(log.find("before.txt") == std::string::npos);
    QVERIFY(log.find("?after.txt\r\n") != std::string::npos);
    button(w, "bStop")->click();
    // Unticking and ticking the tray box brings the icon back.
    checkBox(w, "ckSetShowTray")->click();
    checkBox(w, "ckSetShowTray")->click();
    QVERIFY(trayIcon(w)->isEnabled());
}

void FormSettingsTest::clicksWriteThrough() {
    FormFixture f;
    TFormTarvex& w = *f.form;
    checkBox(w, "ckMonitorSize")->click();
    QVERIFY(!std::filesystem::exists(f.appDir.path() / "Tarvex.ini"));
    checkBox(w, "ckSetRember")->click();
    QVERIFY(f.appDir.read("Tarvex.ini").find("remeberset=1") != std::string::npos);
    checkBox(w, "ckMonitorSize")->click();
    QVERIFY(f.appDir.read("Tarvex.ini").find("SJ7=0") != std::string::npos);
    checkBox(w, "ckSetShowTray")->click();
    QVERIFY(!trayIcon(w)->isEnabled());
    QVERIFY(f.appDir.read("Tarvex.ini").find("showtray=0") != std::string::npos);
    checkBox(w, "ckWatchSubTree")->click();
    QVERIFY(!w.subtreeTicked());
}

void FormSettingsTest::refusedWriteIsShown() {
    auto d = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* dialogs = d.get();
    FormOptions options;
    options.dialogs = std::move(d);
    options.appDir = "/nonexistent/tarvex/";
    TFormTarvex w(std::move(options));
    checkBox(w, "ckSetRember")->click();
    QCOMPARE(dialogs->errors,
             QStringList{QStringLiteral("Unable to write to /nonexistent/tarvex/Tarvex.ini.")});
    QVERIFY(w.settings().FRememberSet);     // the field keeps its new value
    checkBox(w, "ckSetShowTray")->click();  // the tray follows its box although the write fails
    QVERIFY(!trayIcon(w)->isEnabled());
    QCOMPARE(dialogs->errors.size(), 2);
}

// The JSON Lines box shows the file's choice also with remembering off (the service reads the same key), and
// its clicks act on the next row and are written while remembering.
void FormSettingsTest::jsonLinesBox() {
    FormFixture f("[Set]\r\njsonlines=1\r\n");
    TFormTarvex& w = *f.form;
    QVERIFY(checkBox(w, "ckSetJsonLines")->isChecked());
    tarvex::testing::TempDir watched;
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.str()));
    QVERIFY(startWatching(w));
    watched.write("one.txt", "");
    QTRY_VERIFY_WITH_TIMEOUT(!w.monitor().dailyLogName().empty(), 10000);
    const std::string stem = std::filesystem::path(w.monitor().dailyLogName()).stem().string();
    QVERIFY(f.appDir.read("Log/" + stem + ".jsonl").find(R"("name":"one.txt")") != std::string::npos);
    checkBox(w, "ckSetJsonLines")->click();
    watched.write("two.txt", "");
    // The daily log has the row: the JSON Lines, off now, do not.
    QTRY_VERIFY_WITH_TIMEOUT(f.appDir.read("Log/" + stem + ".log").find("two.txt") != std::string::npos,
                             10000);
    QVERIFY(f.appDir.read("Log/" + stem + ".jsonl").find("two.txt") == std::string::npos);
    button(w, "bStop")->click();
    QVERIFY(f.appDir.read("Tarvex.ini").find("jsonlines=1") != std::string::npos);  // not remembering
    checkBox(w, "ckSetRember")->click();
    checkBox(w, "ckSetJsonLines")->click();
    QVERIFY(f.appDir.read("Tarvex.ini").find("jsonlines=1") != std::string::npos);
    checkBox(w, "ckSetJsonLines")->click();
    QVERIFY(f.appDir.read("Tarvex.ini").find("jsonlines=0") != std::string::npos);
}

QTEST_MAIN(FormSettingsTest)
#include "form_settings_test.moc"
