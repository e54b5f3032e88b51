// Start on a tree whose node_modules folder holds 90 % of its folders (20,000 folders by default;
// TARVEX_BENCH_DIRS sets another count), without and with the node_modules preset: the inotify watches the
// program holds (counted in /proc/self/fdinfo), how long until Start returns and until the snapshot of the
// tree is built.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "form_fixture.h"
#include "ui/filter_bar.h"

namespace {

namespace fs = std::filesystem;

// Builds a tenth of dirs as leaf folders under src and the rest under node_modules, 100 per parent
// folder. For dirs = 20000, own is 2000, so src gets d0 to d19 and node_modules gets p0 to p179,
// each with e0 to e99. Counts that are not multiples of 1000 round down through integer division.
fs::path makeTree(int dirs) {
    const fs::path root = fs::temp_directory_path() / ("tarvex-bench-exclude-" + std::to_string(dirs));
    const int perLevel = 100;
    const int own = dirs / 10;
    const fs::path last = root / "node_modules" / ("p" + std::to_string((dirs - own) / perLevel - 1)) /
                          ("e" + std::to_string(perLevel - 1));
    // The last node_modules leaf serves as the mark of a finished tree, so later runs reuse the
    // tree already on disk.
    if (!fs::exists(last)) {
        for (int i = 0; i < own / perLevel; ++i) {
            for (int j = 0; j < perLevel; ++j) {
                fs::create_directories(root / "src" / ("d" + std::to_string(i)) / ("e" + std::to_string(j)));
            }
        }
        for (int i = 0; i < (dirs - own) / perLevel; ++i) {
            for (int j = 0; j < perLevel; ++j) {
                fs::create_directories(root / "node_modules" / ("p" + std::to_string(i)) /
                                       ("e" + std::to_string(j)));
            }
        }
    }
    return root;
}

// inotify watches held by this process: one "inotify wd:" line per watch in the fdinfo of its inotify
// descriptors.
int inotifyWatches() {
    int count = 0;
    // Every descriptor's fdinfo is read, but only lines starting with "inotify wd:" count, so
    // other descriptors add nothing.
    for (const auto& fd : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream in(fd.path());
        std::string line;
        while (std::getline(in, line)) {
            count += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
        }
    }
    return count;
}

void startOn(const fs::path& root, int dirs, bool preset) {
    FormFixture f;
    TFormTarvex& w = *f.form;
    lineEdit(w, "ePath")->setText(QString::fromStdString(root.string()));
    if (preset) {
        filterBar(w)->presetActions[1]->trigger();  // node_modules
    }
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    // progressShown turns true on the first status message containing '/'. cleared turns true on
    // the first empty message after that, which marks the end of the progress messages.
    bool progressShown = false;
    bool cleared = false;
    QObject::connect(control<QStatusBar>(w, "AppStatusBar"), &QStatusBar::messageChanged,
                     [&](const QString& m) {
                         progressShown = progressShown || m.contains(QLatin1Char('/'));
                         cleared = cleared || (progressShown && m.isEmpty());
                     });
    QElapsedTimer clock;
    clock.start();
    button(w, "bStart")->click();
    // Taken as soon as the click returns, before any queued events run.
    const double started = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // If the watch did not start, the collected dialog messages are printed and this pass measures
    // nothing.
    if (!w.monitor().running()) {
        std::printf("the watch did not start: %s\n", qPrintable(f.dialogs->messages.join('|')));
        return;
    }
    QElapsedTimer limit;
    limit.start();
    // Polls in 5 ms steps for up to 120 s. If cleared never turns true, built reports the time at
    // the limit instead.
    while (!cleared && limit.elapsed() < 120000) {
        QTest::qWait(5);
    }
    const double built = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // Counted before bStopClick, while the watch still holds its watches.
    const int watches = inotifyWatches();
    w.bStopClick();
    std::printf(
        "Start on %d folders (%d in node_modules), %-22s %6d inotify watches; first read armed after "
        "%.0f ms, snapshot built after %.0f ms%s\n",
        dirs, dirs - dirs / 10, preset ? "node_modules left out:" : "nothing left out:", watches, started,
        built, progressShown ? "" : " (no progress seen)");
}

}  // namespace

// Falls back to the offscreen platform when no display is set. It prints lines unbuffered, line by
// line, so each result appears as soon as it is written. It runs two rounds of each Start, without
// and with the preset, on the one tree.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* given = std::getenv("TARVEX_BENCH_DIRS");
    // atoi gives 0 for text that is not a number.
    const int dirs = given != nullptr ? std::atoi(given) : 20000;
    const fs::path root = makeTree(dirs);
    for (int round = 0; round < 2; ++round) {
        startOn(root, dirs, false);
        startOn(root, dirs, true);
    }
    return 0;
}
