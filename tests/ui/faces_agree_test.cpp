// The window and the service are two faces of one monitor: given the same Tarvex.ini (names left out, no
// event keys, so every default applies) and the same work, they record the same rows.
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "form_fixture.h"
#include "support/temp_dir.h"

namespace {

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string dailyLogs(const std::filesystem::path& home) {
    std::string all;
    if (std::filesystem::exists(home / "Log")) {
        for (const auto& e : std::filesystem::directory_iterator(home / "Log")) {
            if (e.path().extension() == ".log") {
                all += readAll(e.path());
            }
        }
    }
    return all;
}

// The rows of a daily log without their times: kind, action and name.
std::set<std::string> rowsOf(const std::string& log) {
    std::set<std::string> rows;
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = log.find("\r\n", at);
        const std::string line = log.substr(at, end - at);
        at = end == std::string::npos ? log.size() : end + 2;
        // State, time, kind, action, name: all but the time.
        const std::size_t time = line.find('?');
        const std::size_t mark = time == std::string::npos ? time : line.find('?', time + 1);
        if (mark != std::string::npos) {
            rows.insert(line.substr(0, time) + line.substr(mark));
        }
    }
    return rows;
}

}  // namespace

class FacesAgreeTest : public QObject {
    Q_OBJECT
private slots:
    void sameIniSameWorkSameRows();
};

void FacesAgreeTest::sameIniSameWorkSameRows() {
    tarvex::testing::TempDir watched;
    tarvex::testing::TempDir serviceHome;
    // There before both watches: a folder made during the work is watched once the system has said so, and a
    // file made and removed in it before then is seen by neither.
    std::filesystem::create_directory(watched.path() / "sub");
    FormFixture f("[Tarvex]\r\nDir=" + watched.str() +
                  "\r\n[Set]\r\nremeberset=1\r\n[Filter]\r\nExclude=*.tmp;cache\r\n");
    TFormTarvex& w = *f.form;

    QProcess service;
    service.setProgram(QStringLiteral(TARVEX_PROGRAM));
    service.setArguments({QStringLiteral("--watch"), QString::fromStdString(watched.str()),
                          QStringLiteral("--settings"),
                          QString::fromStdString(f.appDir.str() + "/Tarvex.ini"), QStringLiteral("--log-dir"),
                          QString::fromStdString(serviceHome.str())});
    service.start();
    QVERIFY(service.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += service.readAllStandardOutput()).contains("the tree is read") ||
                                 service.state() != QProcess::Running,
                             20000);
    QVERIFY2(service.state() == QProcess::Running, said.constData());
    QVERIFY(checkBox(w, "ckWatchSubTree")->isChecked());
    QVERIFY(w.subtreeTicked());
    QVERIFY(startWatching(w));
    QVERIFY(w.monitor().options().subtree);

    watched.write("a.txt", "1");
    watched.write("sub/b.txt", "2");  // the tree is watched by default, by both
    watched.write("x.tmp", "3");      // left out by both
    watched.write("cache/c.txt", "4");
    std::filesystem::rename(watched.path() / "a.txt", watched.path() / "d.txt");
    std::filesystem::remove(watched.path() / "sub/b.txt");
    watched.write("end.txt", "5");
    const auto bothDone = [&] {
        return dailyLogs(f.appDir.path()).find("end.txt") != std::string::npos &&
               dailyLogs(serviceHome.path()).find("end.txt") != std::string::npos;
    };
    QTRY_VERIFY_WITH_TIMEOUT(bothDone(), 20000);
    button(w, "bStop")->click();
    service.terminate();
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitCode(), 0);

    const std::set<std::string> window = rowsOf(dailyLogs(f.appDir.path()));
    const std::set<std::string> daemon = rowsOf(dailyLogs(serviceHome.path()));
    std::string shown;
    for (const std::string& row : window) {
        shown += row + "\n";
    }
    QVERIFY2(window.count(ansi("0?文件?新建?sub/b.txt")) == 1, shown.c_str());
    QVERIFY(window.count(ansi("4?文件?更名为?d.txt")) == 1);
    for (const std::string& row : window) {
        QVERIFY2(row.find("tmp") == std::string::npos && row.find("cache") == std::string::npos, row.c_str());
    }
    QCOMPARE(daemon, window);
}

QTEST_MAIN(FacesAgreeTest)
#include "faces_agree_test.moc"
