/*
 * Benchmarks the records layer on a generated million-line daily log: loading it into a RowStore,
 * saving it back, sorting by name, appending lines to the daily log, formatting a JSON line, and
 * recording a batch of watch changes through WatchRecorder. The log file and a loaded store are
 * built once behind function statics and shared by the benchmarks that use them, so their cost
 * falls on the first caller only.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "records/daily_log.h"
#include "records/event_recorder.h"
#include "records/event_recorder_watch.h"
#include "records/json_lines.h"
#include "records/log_file.h"
#include "records/log_line.h"
#include "records/row_store.h"

namespace {

// The per-row counters divide by this constant, not by the store's size, so they take the load to
// yield one row per generated line.
constexpr std::size_t kRows = 1000000;

std::filesystem::path benchDir() {
    // The static lambda runs once per process; create_directories leaves an existing folder as it
    // is.
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / "tarvex-records-bench";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// A daily log of a busy build folder: names around 40 bytes, a few rows per second.
const std::string& generatedLog() {
    static const std::string path = [] {
        const std::string p = (benchDir() / "million.log").string();
        std::string text;
        text.reserve(kRows * 80);
        const char* kinds[] = {"文件", "目录"};
        const char* actions[] = {"新建", "删除", "修改", "更名", "更名为"};
        for (std::size_t i = 0; i < kRows; ++i) {
            // Four rows share each second. For example, i = 400000 gives second 100000, so the day
            // is 1 + 100000 / 86400 % 28 = 2 and the hour is 27 % 24 = 3. The minute is 1666 % 60
            // = 46 and the second is 40, giving "2024-01-02 03:46:40".
            const std::size_t second = i / 4;
            char time[32];
            std::snprintf(time, sizeof time, "2024-01-%02zu %02zu:%02zu:%02zu", 1 + second / 86400 % 28,
                          second / 3600 % 24, second / 60 % 60, second % 60);
            char name[64];
            // The multiplications scatter module and file numbers so names do not arrive sorted.
            // For example, i = 1 gives module919 and Source_0104729_Unit.obj.
            std::snprintf(name, sizeof name, "build/obj/module%03zu/Source_%07zu_Unit.obj", i * 7919 % 1000,
                          i * 104729 % 9999991);
            // The level and the action both cycle with i % 5, so each action keeps one level;
            // kinds alternate with i % 2.
            tarvex::appendLogLine(text, static_cast<int>(i % 5), time, kinds[i % 2], actions[i % 5], name);
        }
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

void BM_OpenMillionLines(benchmark::State& state) {
    const std::string& path = generatedLog();
    std::size_t memory = 0;
    std::size_t text = 0;
    for (auto _ : state) {
        tarvex::RowStore rows;
        tarvex::openLogFile(path, rows);
        // Memory and text sizes are read on each pass, so the counters report the last one.
        memory = rows.memoryBytes();
        text = rows.textBytes();
        state.PauseTiming();
        rows = tarvex::RowStore();  // the release is not part of the load
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["bytes_per_row"] = static_cast<double>(memory) / kRows;
    state.counters["text_bytes_per_row"] = static_cast<double>(text) / kRows;
    // Overhead is what the store spends per row beyond the text itself.
    state.counters["overhead_per_row"] = (static_cast<double>(memory) - static_cast<double>(text)) / kRows;
}
BENCHMARK(BM_OpenMillionLines)->Unit(benchmark::kMillisecond);

const tarvex::RowStore& loadedRows() {
    // Loaded once and kept const, so repeated saves write the same rows in the same order.
    static const tarvex::RowStore rows = [] {
        tarvex::RowStore r;
        tarvex::openLogFile(generatedLog(), r);
        return r;
    }();
    return rows;
}

void BM_SaveMillionRows(benchmark::State& state) {
    const tarvex::RowStore& rows = loadedRows();
    const std::string path = (benchDir() / "saved.log").string();
    for (auto _ : state) {
        // Every iteration overwrites the same file.
        tarvex::saveLogFile(path, rows);
    }
    state.SetItemsProcessed(state.iterations() * rows.size());
}
BENCHMARK(BM_SaveMillionRows)->Unit(benchmark::kMillisecond);

void BM_SortMillionRowsByName(benchmark::State& state) {
    bool ascending = true;
    for (auto _ : state) {
        state.PauseTiming();
        tarvex::RowStore rows;
        tarvex::openLogFile(generatedLog(), rows);
        state.ResumeTiming();
        rows.sortByText(tarvex::kNameText, ascending);
        // Rows are reloaded before each sort, so with four iterations two timed sorts run
        // ascending and two descending, each on freshly loaded rows.
        ascending = !ascending;
        state.PauseTiming();
        rows = tarvex::RowStore();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SortMillionRowsByName)->Unit(benchmark::kMillisecond)->Iterations(4);

// The second click on a header: the rows are in ascending order but their texts lie where they were loaded.
void BM_SortMillionRowsDescendingAfterAscending(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        tarvex::RowStore rows;
        tarvex::openLogFile(generatedLog(), rows);
        // The ascending sort runs while timing is paused, so only the descending sort that follows
        // it is measured.
        rows.sortByText(tarvex::kNameText, true);
        state.ResumeTiming();
        rows.sortByText(tarvex::kNameText, false);
        state.PauseTiming();
        rows = tarvex::RowStore();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SortMillionRowsDescendingAfterAscending)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_AppendToDailyLog(benchmark::State& state) {
    const std::string appDir = (benchDir() / "app").string() + "/";
    // The app folder is removed first, so appends start with no daily log on disk. The same
    // logFileName string is handed to every call.
    std::filesystem::remove_all(appDir);
    std::string logFileName;
    // now is fixed, so every append receives the same date and time.
    const tarvex::LocalDateTime now{2024, 1, 5, 9, 3, 7, 0};
    const std::string line = tarvex::formatLogLine(2, "2024-01-05 09:03:07", "文件", "修改",
                                                   "build/obj/module123/Source_0001234_Unit.obj");
    for (auto _ : state) {
        tarvex::appendToDailyLog(appDir, logFileName, now, line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendToDailyLog);

// JSON Lines: making a row's line.
void BM_FormatJsonLine(benchmark::State& state) {
    const tarvex::RowTexts texts;
    const tarvex::watch::Change change{tarvex::watch::kActionModified,
                                       "build/obj/module123/Source_0001234_Unit.obj", false};
    const tarvex::Row row =
        tarvex::makeRow(change, {2024, 1, 5, 9, 3, 7, 0, 480}, "2024-01-05 09:03:07", texts);
    const tarvex::JsonWatchPlace place = tarvex::jsonWatchPlace("build-7", "/srv/projects/tree");
    for (auto _ : state) {
        // DoNotOptimize keeps the returned line alive so the formatting is not optimized away.
        benchmark::DoNotOptimize(tarvex::formatJsonLine(row, place, {4711, 0}));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatJsonLine);

// A RowSink that ignores every row, so BM_RecordBatch times recording without a list to fill.
class DiscardRows : public tarvex::RowSink {
public:
    void appendRow(int, std::string_view, std::string_view, std::string_view, std::string_view) override {}
};

// The watch's path: a batch of a busy build folder's changes made ready (the wait thread's part), then
// recorded to the list and the logs (the main thread's part), with the daily log alone and with both.
void BM_RecordBatch(benchmark::State& state) {
    const std::string appDir = (benchDir() / "app").string() + "/";
    std::filesystem::remove_all(appDir);
    // Arg(0) runs with the daily log alone, Arg(1) with JSON Lines as well.
    const bool jsonLines = state.range(0) != 0;
    tarvex::EventRecorder recorder({appDir, "/nonexistent-watched-folder", true, jsonLines});
    DiscardRows rows;
    tarvex::WatchRecorder host(recorder, rows, {});
    std::vector<tarvex::watch::Change> batch;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        // Actions cycle through the values 1 to 5, and names differ by a counter starting at
        // 1000000.
        batch.push_back({static_cast<tarvex::watch::ChangeAction>(1 + i % 5),
                         "build/obj/module123/Source_" + std::to_string(1000000 + i) + "_Unit.obj", false});
    }
    for (auto _ : state) {
        // The same batch is prepared and then recorded on each iteration, in the order the wait
        // thread and main thread run them.
        host.PrepareChanges(batch);
        host.RecordChanges(batch);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch.size()));
    state.SetLabel(jsonLines ? "daily log + JSON Lines" : "daily log");
}
BENCHMARK(BM_RecordBatch)->Arg(0)->Arg(1);

}  // namespace
