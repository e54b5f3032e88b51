// A storm of 100,000 new files in the watched directory while the window shows the list: the longest stall of
// the main thread's event loop, the rows that arrived, and when the last of them showed. Run once with
// autosave on (every row also goes to the daily log) and once with it off.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <thread>

#include "bench_support.h"
#include "form_fixture.h"
#include "ui/event_list_model.h"

namespace {

constexpr int kChanges = 100000;

void storm(bool autosave) {
    FormFixture f;
    TFormTarvex& w = *f.form;
    tarvex::testing::TempDir watched;
    if (!autosave) {
        checkBox(w, "ckSetAutoSave")->click();
    }
    checkBox(w, "ckMonitorLastWrite")->setChecked(false);  // file names only: one change per new file
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.str()));
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    if (!startWatching(w)) {
        std::printf("the watch did not start: %s\n", qPrintable(f.dialogs->messages.join('|')));
        return;
    }

    QElapsedTimer clock;
    qint64 lastRowAt = 0;
    QObject::connect(listModel(w), &QAbstractItemModel::rowsInserted,
                     [&] { lastRowAt = clock.nsecsElapsed(); });
    StallMeter meter;
    clock.start();
    meter.start();
    std::atomic<qint64> writerDone{0};
    std::thread writer([&] {
        const std::string base = watched.str() + "/f";
        for (int i = 0; i < kChanges; ++i) {
            const int fd = ::open((base + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        writerDone = clock.nsecsElapsed();
    });
    // Run the loop until the rows stop coming for a second after the writer has finished.
    qint64 quietSince = 0;
    std::size_t seen = 0;
    while (true) {
        QTest::qWait(20);
        const std::size_t rows = static_cast<std::size_t>(listModel(w)->rowCount());
        if (rows != seen) {
            seen = rows;
            quietSince = clock.nsecsElapsed();
        }
        if (writerDone.load() != 0 &&
            clock.nsecsElapsed() - std::max(quietSince, writerDone.load()) > 1000000000) {
            break;
        }
    }
    writer.join();
    const double stall = meter.longestMs();
    w.bStopClick();
    std::printf(
        "storm of %d new files, autosave %s: %zu rows shown; longest event-loop stall %.1f ms; "
        "writer done after %.0f ms, last row shown after %.0f ms; resident %.0f MB\n",
        kChanges, autosave ? "on " : "off", seen, stall, static_cast<double>(writerDone.load()) / 1e6,
        static_cast<double>(lastRowAt) / 1e6, residentMegabytes());
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    storm(false);
    storm(true);
    return 0;
}
