// One comparison of a polled tree with its snapshot, as the poller runs it: 10,000 and 100,000 entries
// (folders of 100 files), with every folder listed and with unchanged folders trusted by their last write
// time. TARVEX_BENCH_POLL_DIR places the trees (a FUSE or network folder to measure there); the temp dir
// otherwise.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "watch/snapshot/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarvex::watch::ScanControl;
using tarvex::watch::TreeSnapshot;

std::string tree(int entries) {
    const char* base = std::getenv("TARVEX_BENCH_POLL_DIR");
    const fs::path root = fs::path(base ? base : fs::temp_directory_path().string()) /
                          ("tarvex-poll-bench-" + std::to_string(entries));
    if (!fs::exists(root / "done")) {
        fs::remove_all(root);
        const int folders = entries / 101;  // each folder and its 100 files
        for (int d = 0; d < folders; ++d) {
            const fs::path dir = root / ("d" + std::to_string(d));
            fs::create_directories(dir);
            for (int f = 0; f < 100; ++f) {
                std::ofstream(dir / ("file_" + std::to_string(f) + ".txt")) << f;
            }
        }
        std::ofstream(root / "done") << "";
    }
    return root.string();
}

void compare(benchmark::State& state, bool trusted) {
    const std::string root = tree(static_cast<int>(state.range(0)));
    ScanControl control;
    control.mtimeSettle = trusted ? 0ns : std::chrono::nanoseconds::max();
    TreeSnapshot snap;
    snap.scan(root, true, control);
    std::size_t differences = 0;
    for (auto _ : state) {
        differences += snap.rescan(root, "", true, control).size();
    }
    state.counters["entries"] = static_cast<double>(snap.entryCount());
    state.counters["dirs_trusted"] = static_cast<double>(snap.lastStats().dirsTrusted);
    state.counters["differences"] = static_cast<double>(differences);
}

void BM_CompareListed(benchmark::State& state) {
    compare(state, false);
}
void BM_CompareTrusted(benchmark::State& state) {
    compare(state, true);
}

BENCHMARK(BM_CompareListed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareTrusted)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
