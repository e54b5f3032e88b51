// The tree snapshot: scan time, memory (its own count and the process's resident set), rescan of an unchanged
// tree, and updates from events in one large directory.
// TARVEX_BENCH_TREE names a tree to scan (bench/watch/snapshot_vs_find.sh makes one of a million entries and
// runs find beside it); without it a tree of 100 x 100 directories with 10 files each is made in the temp
// dir.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "watch/snapshot/tree_snapshot.h"

#ifdef __linux__
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using tarvex::watch::EntryState;
using tarvex::watch::TreeSnapshot;

// Resident set in bytes (Linux), 0 elsewhere.
std::size_t residentBytes() {
#ifdef __linux__
    std::ifstream status("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    status >> pages >> resident;
    return resident * 4096;
#else
    return 0;
#endif
}

const std::string& benchTree() {
    static const std::string tree = [] {
        if (const char* given = std::getenv("TARVEX_BENCH_TREE")) {
            return std::string(given);
        }
        const fs::path root = fs::temp_directory_path() / "tarvex-snapshot-bench";
        if (!fs::exists(root / "done")) {
            fs::remove_all(root);
            for (int i = 0; i < 100; ++i) {
                for (int j = 0; j < 100; ++j) {
                    const fs::path d = root / ("d" + std::to_string(i)) / ("e" + std::to_string(j));
                    fs::create_directories(d);
                    for (int k = 0; k < 10; ++k) {
                        std::ofstream(d / ("file_" + std::to_string(k) + ".txt")) << k;
                    }
                }
            }
            std::ofstream(root / "done") << "";
        }
        return root.string();
    }();
    return tree;
}

void BM_Scan(benchmark::State& state) {
    const std::string& tree = benchTree();
    std::size_t entries = 0, memory = 0, rssGrowth = 0;
    for (auto _ : state) {
        const std::size_t before = residentBytes();
        TreeSnapshot snap;
        snap.scan(tree, true);
        entries = snap.entryCount();
        memory = snap.memoryBytes();
        rssGrowth = residentBytes() - before;
        state.PauseTiming();
        snap.clear();
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["snapshot_MB"] = static_cast<double>(memory) / 1e6;
    state.counters["rss_growth_MB"] = static_cast<double>(rssGrowth) / 1e6;
    state.counters["bytes_per_entry"] =
        entries ? static_cast<double>(memory) / static_cast<double>(entries) : 0;
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RescanUnchanged(benchmark::State& state) {
    TreeSnapshot snap;
    snap.scan(benchTree(), true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(snap.rescan(benchTree(), "", true));
    }
    state.counters["entries"] = static_cast<double>(snap.entryCount());
}
BENCHMARK(BM_RescanUnchanged)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// A storm of creates and deletes in one directory, as events: one million of each.
void BM_EventsInOneLargeDirectory(benchmark::State& state) {
    std::vector<std::string> names;
    for (int i = 0; i < 1000000; ++i) {
        names.push_back("storm_file_" + std::to_string(i));
    }
    for (auto _ : state) {
        const fs::path empty = fs::temp_directory_path() / "tarvex-snapshot-bench-empty";
        fs::create_directories(empty);
        TreeSnapshot snap;
        snap.scan(empty.string(), true);
        for (const std::string& n : names) {
            snap.noteAdded(n, EntryState{false, 1, 1});
        }
        state.counters["snapshot_MB"] = static_cast<double>(snap.memoryBytes()) / 1e6;
        for (const std::string& n : names) {
            snap.noteRemoved(n);
        }
        benchmark::DoNotOptimize(snap.entryCount());
    }
    state.SetItemsProcessed(state.iterations() * 2 * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_EventsInOneLargeDirectory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
