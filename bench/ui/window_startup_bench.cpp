// Start-up: from starting the program's process to the window's first frame. The program, copied into a fresh
// directory, prints the time from its main() to the first frame and quits (TARVEX_BENCH_STARTUP); this driver
// adds the time to load it. Runs on the offscreen platform unless a display is given.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tarvex::testing::TempDir dir;
    const auto exe = dir.path() / "QimTarvex";
    std::filesystem::copy_file(TARVEX_EXE, exe);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVEX_BENCH_STARTUP"), QStringLiteral("1"));
    env.insert(QStringLiteral("TARVEX_DIALOGS"), QStringLiteral("stderr"));
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    std::vector<double> outside, inside;
    for (int run = 0; run < 7; ++run) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(QString::fromStdString(exe.string()), {});
        if (!p.waitForFinished(20000)) {
            std::printf("run %d did not finish\n", run);
            return 1;
        }
        outside.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        const QByteArray out = p.readAllStandardOutput();
        double ms = 0;
        if (std::sscanf(out.constData(), "first frame after %lf ms", &ms) != 1) {
            std::printf("run %d printed: %s\n", run, out.constData());
            return 1;
        }
        inside.push_back(ms);
    }
    std::sort(outside.begin(), outside.end());
    std::sort(inside.begin(), inside.end());
    std::printf(
        "start-up to first frame, median of %zu runs: %.1f ms from process start (quit included), "
        "%.1f ms from main(); best %.1f / %.1f ms\n",
        outside.size(), outside[outside.size() / 2], inside[inside.size() / 2], outside.front(),
        inside.front());
    return 0;
}
