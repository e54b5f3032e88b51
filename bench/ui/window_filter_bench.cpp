// The filter box on a full list: the time from a keystroke until the list shows every matching row, on
// 1,000,000 and 10,000,000 rows (a first key over all rows, keys that narrow the query, a query that starts
// over, clearing the box), with the longest event-loop stall meanwhile; then a storm of 200,000 new files
// while the filter is retyped: the longest stall and whether every change became a row.
//   window_filter_bench [rows...]      (default: 1000000 10000000)
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "form_fixture.h"
#include "ui/event_list_model.h"
#include "ui/filter_bar.h"

namespace {

void fill(EventListModel& model, std::size_t rows) {
    const std::string kinds[2] = {ansi("文件"), ansi("目录")};
    const std::string actions[5] = {ansi("新建"), ansi("删除"), ansi("修改"), ansi("更名"), ansi("更名为")};
    const char* endings[] = {".cpp", ".h", ".o", ".docx", ".tmp", ".txt", ".json"};
    char time[32];
    for (std::size_t i = 0; i < rows; ++i) {
        std::snprintf(time, sizeof time, "2026-12-12 %zu:%02zu:%02zu", 8 + i / 3600000 % 12, i / 60000 % 60,
                      i / 1000 % 60);
        const std::string name =
            "project/src/module" + std::to_string(i % 977) + "/file_" + std::to_string(i) + endings[i % 7];
        model.appendRow(static_cast<int>(i % 5), time, kinds[i % 3 == 0], actions[i % 5], name);
    }
    model.flushPending();
}

// Types `text` into the box and runs the event loop until the list shows every match: milliseconds taken.
// The longest turn of the event loop in processor time of the main thread (the keystroke's handler, a slice
// of filtering): beside the stall meter's wall-clock figure, which also counts the time the system gave to
// other processes on a busy machine.
double longestTurn = 0;

double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double keystroke(TFormTarvex& w, const QString& text, StallMeter& meter, double& longestStall,
                 double& cpuMs) {
    const double cpuStart = threadMs();
    QElapsedTimer clock;
    meter.start();
    clock.start();
    double turn = threadMs();
    filterBar(w)->filterEdit->setText(text);
    longestTurn = std::max(longestTurn, threadMs() - turn);
    while (listModel(w)->filtering()) {
        turn = threadMs();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestTurn = std::max(longestTurn, threadMs() - turn);
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    cpuMs = threadMs() - cpuStart;
    longestStall = std::max(longestStall, meter.longestMs());
    return ms;
}

void keystrokes(std::size_t rows) {
    FormFixture f;
    TFormTarvex& w = *f.form;
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    QElapsedTimer clock;
    clock.start();
    fill(*listModel(w), rows);
    std::printf("%zu rows filled in %.1f s, resident %.0f MB\n", rows,
                static_cast<double>(clock.elapsed()) / 1e3, residentMegabytes());
    StallMeter meter;
    double stall = 0;
    struct Step {
        const char16_t* text;
        const char* what;
    };
    const Step steps[] = {
        {u"f", "first key, all rows"},
        {u"fi", "narrowing"},
        {u"fil", "narrowing"},
        {u"file_12", "narrowing (pasted)"},
        {u"file_123", "narrowing"},
        {u"", "cleared"},
        {u"x", "a new query"},
        {u".docx", "narrowing"},
        {u"删除", "Chinese, a new query"},
        {u"zzz", "a new query, no match"},
        {u"MODULE5/", "a new query, upper case"},
        {u"2026-12-12 8:1", "a new query, time text"},
        {u"", "cleared"},
    };
    for (const Step& s : steps) {
        const QString text = QString::fromUtf16(s.text);
        double cpu = 0;
        const double ms = keystroke(w, text, meter, stall, cpu);
        std::printf("  %-16s %-28s %9.1f ms (processor %7.1f ms)  %d / %zu rows shown\n",
                    qPrintable(text.isEmpty() ? "(empty)" : text), s.what, ms, cpu, listModel(w)->rowCount(),
                    listModel(w)->rows());
    }
    std::printf(
        "  longest event-loop stall while filtering: %.1f ms (wall clock); longest turn of the loop: "
        "%.1f ms (processor time)\n",
        stall, longestTurn);
    longestTurn = 0;
}

void storm() {
    constexpr int kChanges = 200000;
    FormFixture f;
    TFormTarvex& w = *f.form;
    tarvex::testing::TempDir watched;
    checkBox(w, "ckSetAutoSave")->click();
    checkBox(w, "ckMonitorLastWrite")->setChecked(false);  // file names only: one change per new file
    lineEdit(w, "ePath")->setText(QString::fromStdString(watched.str()));
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    if (!startWatching(w)) {
        std::printf("the watch did not start: %s\n", qPrintable(f.dialogs->messages.join('|')));
        return;
    }
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    meter.start();
    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        const std::string base = watched.str() + "/f";
        for (int i = 0; i < kChanges; ++i) {
            const int fd = ::open((base + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        writerDone = true;
    });
    // Somebody types and retypes a query all through the storm.
    const QStringList queries{"f1", "f12", "f123", "", "7", "77", "f", ""};
    int typed = 0;
    qint64 quietSince = 0;
    std::size_t seen = 0;
    while (true) {
        QTest::qWait(100);
        filterBar(w)->filterEdit->setText(queries[typed++ % queries.size()]);
        if (listModel(w)->rows() != seen) {
            seen = listModel(w)->rows();
            quietSince = clock.elapsed();
        }
        if (writerDone && clock.elapsed() - quietSince > 1000) {
            break;
        }
    }
    writer.join();
    const double stall = meter.longestMs();
    w.bStopClick();
    filterBar(w)->filterEdit->setText("f1999");
    while (listModel(w)->filtering()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::printf(
        "storm of %d new files, the filter retyped %d times: %zu rows recorded; longest event-loop stall "
        "%.1f ms; \"f1999\" then shows %d rows\n",
        kChanges, typed, listModel(w)->rows(), stall, listModel(w)->rowCount());
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::stoull(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {1000000, 10000000};
    }
    for (std::size_t rows : sizes) {
        keystrokes(rows);
    }
    storm();
    return 0;
}
