// Start on a large tree (100,000 directories by default; TARVEX_BENCH_DIRS sets another count) while the
// window is shown: how long until Start returns (the first read armed) and until the snapshot of the tree is
// built, the longest stall of the main thread's event loop meanwhile, and, side by side on the same tree,
// how long `inotifywait -r` takes to establish its watches.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench_support.h"
#include "form_fixture.h"

namespace {

namespace fs = std::filesystem;

fs::path makeTree(int dirs) {
    const fs::path root = fs::temp_directory_path() / ("tarvex-bench-start-" + std::to_string(dirs));
    const int perLevel = 100;
    const fs::path last =
        root / ("d" + std::to_string((dirs - 1) / perLevel)) / ("e" + std::to_string(perLevel - 1));
    if (!fs::exists(last)) {
        for (int i = 0; i < dirs / perLevel; ++i) {
            for (int j = 0; j < perLevel; ++j) {
                fs::create_directories(root / ("d" + std::to_string(i)) / ("e" + std::to_string(j)));
            }
        }
    }
    return root;
}

void startOn(const fs::path& root, int dirs) {
    FormFixture f;
    TFormTarvex& w = *f.form;
    lineEdit(w, "ePath")->setText(QString::fromStdString(root.string()));
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    StallMeter meter;
    QElapsedTimer clock;
    bool progressShown = false;
    bool startReturned = false;
    bool setupShown = false;  // a progress shown before Start returned: the watch set-up's
    QObject::connect(control<QStatusBar>(w, "AppStatusBar"), &QStatusBar::messageChanged,
                     [&](const QString& m) {
                         progressShown = progressShown || m.contains(QLatin1Char('/'));
                         setupShown = setupShown || (!startReturned && m.contains(QLatin1Char('/')));
                     });
    clock.start();
    meter.start();
    button(w, "bStart")->click();
    startReturned = true;
    const double started = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (!w.monitor().running()) {
        std::printf("the watch did not start: %s\n", qPrintable(f.dialogs->messages.join('|')));
        return;
    }
    // The snapshot is built when the status bar's progress message has come and gone.
    bool cleared = false;
    QObject::connect(control<QStatusBar>(w, "AppStatusBar"), &QStatusBar::messageChanged,
                     [&](const QString& m) { cleared = cleared || (progressShown && m.isEmpty()); });
    QElapsedTimer limit;
    limit.start();
    while (!cleared && limit.elapsed() < 120000) {
        QTest::qWait(5);
    }
    const double built = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const double stall = meter.longestMs();
    w.bStopClick();
    std::printf(
        "Start on %d directories: first read armed after %.0f ms (progress %s), "
        "snapshot built after %.0f ms (progress %s); longest event-loop stall %.1f ms; resident %.0f MB\n",
        dirs, started, setupShown ? "shown" : "not shown", built, progressShown ? "shown" : "not shown",
        stall, residentMegabytes());
}

void inotifywaitOn(const fs::path& root) {
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral("inotifywait"), {QStringLiteral("-r"), QStringLiteral("-e"),
                                            QStringLiteral("create"), QString::fromStdString(root.string())});
    QByteArray err;
    while (!err.contains("Watches established") && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(10);
        err += p.readAllStandardError();
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    p.kill();
    p.waitForFinished();
    std::printf("inotifywait -r: watches established after %.0f ms (includes process start)\n", ms);
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const char* given = std::getenv("TARVEX_BENCH_DIRS");
    const int dirs = given != nullptr ? std::atoi(given) : 100000;
    const fs::path root = makeTree(dirs);
    for (int round = 0; round < 2; ++round) {
        startOn(root, dirs);
        inotifywaitOn(root);
    }
    return 0;
}
