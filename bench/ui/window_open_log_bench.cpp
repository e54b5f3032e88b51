// Open of a 1,000,000-line log into the window (or as many lines as the first argument says): the time until
// the list shows it, the sort by "名称" (clicks on its header: ascending, descending, ascending again), the
// resident memory with the rows loaded and the peak up to the end of the load. Then, on the row store alone,
// a descending sort of freshly loaded rows. Each time also in processor time of the main thread, which does
// all of this work: on a busy machine the wall-clock time counts what the system gave to other processes too.
#include <time.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "bench_support.h"
#include "form_fixture.h"
#include "records/log_file.h"
#include "records/row_store.h"
#include "ui/event_list_model.h"
#include "ui/event_list_view.h"

namespace {

void writeLog(const std::string& path, int lines) {
    std::ofstream out(path, std::ios::binary);
    const char* kinds[] = {"文件", "目录"};
    const char* actions[] = {"新建", "删除", "修改", "更名", "更名为"};
    std::string line;
    for (int i = 0; i < lines; ++i) {
        const int a = i % 5;
        // Names that do not arrive sorted: a scrambled number under a few folders.
        const unsigned scrambled = static_cast<unsigned>(i) * 2654435761u;
        line = std::to_string(a) + "?2024-1-5 9:" + std::to_string(10 + i % 50) + ":" +
               std::to_string(10 + i % 49) + "?" + kinds[i % 2] + "?" + actions[a] + "?Project/src/Module" +
               std::to_string(i % 17) + "/File" + std::to_string(scrambled) + ".cpp\r\n";
        out << line;
    }
}

double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall-clock and processor milliseconds since start().
struct Stopwatch {
    QElapsedTimer wall;
    double cpuStart = 0;
    void start() {
        cpuStart = threadMs();
        wall.start();
    }
    double wallMs() const { return static_cast<double>(wall.nsecsElapsed()) / 1e6; }
    double cpuMs() const { return threadMs() - cpuStart; }
};

// Paints the view once, as the screen would.
void paintNow(QAbstractItemView* view) {
    view->viewport()->repaint();
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    FormFixture f;
    TFormTarvex& w = *f.form;
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    const std::string log = f.appDir.str() + "/big.log";
    writeLog(log, lines);
    const double before = residentMegabytes();

    f.dialogs->opens = {QStringList{QString::fromStdString(log)}};
    Stopwatch t;
    t.start();
    action(w, "OpenItem")->trigger();
    listModel(w)->flushPending();
    paintNow(listView(w));
    const double openMs = t.wallMs(), openCpu = t.cpuMs();
    const int rows = listModel(w)->rowCount();
    const double openPeak = peakMegabytes();
    const double loaded = residentMegabytes();

    QHeaderView* h = listView(w)->header();
    const QPoint at(h->sectionViewportPosition(4) + 20, h->height() / 2);
    double sortMs[3], sortCpu[3];
    for (int i = 0; i < 3; ++i) {  // ascending, descending, ascending again
        t.start();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
        paintNow(listView(w));
        sortMs[i] = t.wallMs();
        sortCpu[i] = t.cpuMs();
    }
    const double afterSorts = residentMegabytes();

    std::printf(
        "open of a %d-line log: %d rows shown after %.0f ms (processor %.0f ms); resident %.0f MB (%.0f MB "
        "before the load, peak %.0f MB; store %.0f MB)\n"
        "sort by 名称: ascending %.0f ms (processor %.0f), descending %.0f ms (%.0f), ascending again %.0f "
        "ms "
        "(%.0f); resident after %.0f MB, peak %.0f MB\n",
        lines, rows, openMs, openCpu, loaded, before, openPeak,
        static_cast<double>(listModel(w)->store().memoryBytes()) / (1024.0 * 1024.0), sortMs[0], sortCpu[0],
        sortMs[1], sortCpu[1], sortMs[2], sortCpu[2], afterSorts, peakMegabytes());
    listModel(w)->clear();
    {
        tarvex::RowStore fresh;
        tarvex::openLogFile(log, fresh);
        t.start();
        fresh.sortByText(tarvex::kNameText, false);
        const double descFirstMs = t.wallMs(), descFirstCpu = t.cpuMs();
        t.start();
        fresh.sortByText(tarvex::kNameText, true);
        const double ascAfterMs = t.wallMs(), ascAfterCpu = t.cpuMs();
        std::printf(
            "row store alone: descending first %.0f ms (processor %.0f), then ascending %.0f ms (%.0f)\n",
            descFirstMs, descFirstCpu, ascAfterMs, ascAfterCpu);
    }
    if (!f.dialogs->errors.isEmpty()) {
        std::printf("errors: %s\n", qPrintable(f.dialogs->errors.join('|')));
    }
    return 0;
}
