// Open of a 1,000,000-line log into the window (or as many lines as the first argument says): the time until
// the list shows it, the sort by "名称" (clicks on its header: ascending, descending, ascending again), the
// resident memory with the rows loaded and the peak up to the end of the load. Then, on the row store alone,
// a descending sort of freshly loaded rows.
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
    QElapsedTimer t;
    t.start();
    action(w, "OpenItem")->trigger();
    listModel(w)->flushPending();
    paintNow(listView(w));
    const double openMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    const int rows = listModel(w)->rowCount();
    const double openPeak = peakMegabytes();
    const double loaded = residentMegabytes();

    QHeaderView* h = listView(w)->header();
    const QPoint at(h->sectionViewportPosition(4) + 20, h->height() / 2);
    t.restart();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    paintNow(listView(w));
    const double sortMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    t.restart();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    paintNow(listView(w));
    const double sortDescMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    t.restart();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    paintNow(listView(w));
    const double sortAgainMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    const double afterSorts = residentMegabytes();

    std::printf(
        "open of a %d-line log: %d rows shown after %.0f ms; resident %.0f MB (%.0f MB before the load, peak "
        "%.0f MB; store %.0f MB)\n"
        "sort by 名称: ascending %.0f ms, descending %.0f ms, ascending again %.0f ms; resident after %.0f "
        "MB, "
        "peak %.0f MB\n",
        lines, rows, openMs, loaded, before, openPeak,
        static_cast<double>(listModel(w)->store().memoryBytes()) / (1024.0 * 1024.0), sortMs, sortDescMs,
        sortAgainMs, afterSorts, peakMegabytes());
    listModel(w)->clear();
    {
        tarvex::RowStore fresh;
        tarvex::openLogFile(log, fresh);
        t.restart();
        fresh.sortByText(tarvex::kNameText, false);
        const double descFirstMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        t.restart();
        fresh.sortByText(tarvex::kNameText, true);
        const double ascAfterMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        std::printf("row store alone: descending first %.0f ms, then ascending %.0f ms\n", descFirstMs,
                    ascAfterMs);
    }
    if (!f.dialogs->errors.isEmpty()) {
        std::printf("errors: %s\n", qPrintable(f.dialogs->errors.join('|')));
    }
    return 0;
}
