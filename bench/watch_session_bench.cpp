// Live watching figures: a storm of creations and deletions (how many reach the recorder), the start of a
// recursive watch on a large tree, and the delay from a change to its decode pass.
//
// TARVEX_BENCH_DIR names the directory to watch (bench/watch/side_by_side.sh points another watcher at the
// same one); otherwise a fresh one under the temp folder is used.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "records/event_recorder.h"
#include "records/event_recorder_watch.h"
#include "records/row_store.h"
#include "watch/linux/reader_limits_linux.h"
#include "watch/notify_filter.h"
#include "watch/watch_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarvex::watch::WatchSession;

// Bitwise OR of the file-name and dir-name notify kinds: every start in these benchmarks asks for
// name changes only.
constexpr std::uint32_t kNames = tarvex::watch::kNotifyFileName | tarvex::watch::kNotifyDirName;

// Creates the directory if it is missing and leaves an existing one alone. When TARVEX_BENCH_DIR
// is set, every leaf maps to that one directory, so all the benchmarks that call this then share
// it.
fs::path benchDir(const std::string& leaf) {
    const char* given = std::getenv("TARVEX_BENCH_DIR");
    fs::path p = given != nullptr ? fs::path(given) : fs::temp_directory_path() / ("tarvex-bench-" + leaf);
    fs::create_directories(p);
    return p;
}

// Peak resident size of the whole process in kB, from the VmHWM line. atol skips the spaces and
// stops at the unit, so "VmHWM:   51200 kB" gives 51200. The peak never falls, so later benchmarks
// include earlier peaks. Returns 0 when the line is absent.
long peakRssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

// Counts newline bytes only, so a last line without one is not counted, and a file that cannot be
// opened counts as 0.
std::size_t countLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

// The window's part: records through the core's recorder (rows plus the daily log) and serves call-overs.
class BenchHost : public tarvex::watch::WatchHost {
public:
    // The recorder is given appDir with a trailing slash appended. recorder and rows are declared
    // before watchRecorder, so both are already built when they are passed to watchRecorder's
    // constructor.
    explicit BenchHost(const fs::path& appDir)
        : recorder({appDir.string() + "/", {}, true, false}), watchRecorder(recorder, rows, {}) {}

    void PrepareChanges(const std::vector<tarvex::watch::Change>& changes) override {
        watchRecorder.PrepareChanges(changes);
    }
    // A notice only bumps notices and skips both hooks. Any other change calls onRecord, then
    // onChange, then bumps recorded. The whole batch, notices included, then goes to
    // watchRecorder, so the rows and the daily log see the same changes the counters saw.
    void RecordChanges(const std::vector<tarvex::watch::Change>& changes) override {
        for (const tarvex::watch::Change& c : changes) {
            if (c.isNotice()) {
                ++notices;
                continue;
            }
            if (onRecord) {
                onRecord();
            }
            if (onChange) {
                onChange(tarvex::watch::actionName(c.action), tarvex::watch::rowName(c.name));
            }
            ++recorded;
        }
        watchRecorder.RecordChanges(changes);
    }
    // Only the finished flag is used. The first finished report ends startWatching's wait.
    void SnapshotProgress(std::size_t, std::size_t, bool finished) override {
        if (finished) {
            pictureTaken = true;
        }
    }
    bool subtreeTicked() const override { return true; }
    // woken is set under the mutex before the notify, so a pump loop that has just checked its
    // predicate cannot miss this wake.
    void wakeMainThread() override {
        {
            std::lock_guard lock(m);
            woken = true;
        }
        cv.notify_all();
    }
    // Serves call-overs for about d, whatever arrives. Each round waits at most 5 ms, or less when
    // woken, and then clears woken so that one wake does not cut every later wait short.
    void pumpFor(WatchSession& s, std::chrono::milliseconds d) {
        const auto end = Clock::now() + d;
        while (Clock::now() < end) {
            s.serveCallOvers();
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::milliseconds(5), [this] { return woken; });
            woken = false;
        }
    }
    // Returns when done() holds, or when nothing new has been recorded for longer than quiet;
    // every rise in recorded restarts that clock. Example: with quiet set to 3 s and the last
    // record at 10 s, it returns at about 13 s. Callers check their condition again afterwards.
    void pumpUntil(WatchSession& s, const std::function<bool()>& done, std::chrono::milliseconds quiet) {
        auto lastProgress = Clock::now();
        std::size_t lastCount = recorded;
        while (!done()) {
            s.serveCallOvers();
            if (recorded != lastCount) {
                lastCount = recorded;
                lastProgress = Clock::now();
            } else if (Clock::now() - lastProgress > quiet) {
                return;
            }
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::milliseconds(5), [this] { return woken; });
            woken = false;
        }
    }

    // Starts watching `dir` and waits until Start's picture of it is taken: from then on every change is a
    // row.
    bool startWatching(WatchSession& s, const fs::path& dir) {
        // Cleared first so that a picture from an earlier start on this host cannot end the wait
        // at once.
        pictureTaken = false;
        if (!s.start(dir.string(), kNames).started()) {
            return false;
        }
        // Nothing is recorded while the picture is taken, so the 30 s quiet acts as a plain
        // deadline.
        pumpUntil(
            s, [this] { return pictureTaken.load(); }, std::chrono::seconds(30));
        // False when the picture did not finish in time, even though the session started.
        return pictureTaken;
    }

    std::atomic<bool> pictureTaken{false};
    tarvex::EventRecorder recorder;
    tarvex::RowStore rows;
    tarvex::WatchRecorder watchRecorder;
    std::size_t recorded = 0;
    std::size_t notices = 0;
    // Optional hooks, empty unless a benchmark sets them.
    std::function<void()> onRecord;
    std::function<void(std::string_view, std::string_view)> onChange;
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
};

// `files` files f0, f1, ... made in `dir`, then deleted.
void createThenDelete(const fs::path& dir, int files) {
    // Every file is made before any is deleted. Example: files = 3 makes f0, f1 and f2, then
    // unlinks f0, f1 and f2. A failed open is skipped.
    for (int i = 0; i < files; ++i) {
        const int fd = ::open((dir / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    for (int i = 0; i < files; ++i) {
        ::unlink((dir / ("f" + std::to_string(i))).c_str());
    }
}

void BM_Storm(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const fs::path dir = benchDir("storm");
    const fs::path app = fs::temp_directory_path() / "tarvex-bench-app";
    fs::create_directories(app);
    for (auto _ : state) {
        BenchHost host(app);
        host.recorder.setWatchDir(dir.string());
        WatchSession session(host);
        if (!host.startWatching(session, dir)) {
            state.SkipWithError("start failed");
            return;
        }
        // t0 is taken after startWatching, so neither Start nor its picture is in the time.
        const auto t0 = Clock::now();
        std::atomic<bool> stormDone{false};
        std::thread storm([&] {
            createThenDelete(dir, files);
            stormDone = true;
        });
        // One creation and one deletion per file, so 100,000 files expect 200,000 changes.
        const std::size_t expected = 2 * static_cast<std::size_t>(files);
        // Ends when the writer is done and every change has been recorded, or after 3 s without a
        // new record. In that second case the time includes those 3 s.
        host.pumpUntil(
            session, [&] { return stormDone && host.recorded >= expected; }, std::chrono::seconds(3));
        const auto t1 = Clock::now();
        storm.join();
        session.stop();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["recorded"] = static_cast<double>(host.recorded);
        state.counters["expected"] = static_cast<double>(expected);
        state.counters["rows"] = static_cast<double>(host.rows.size());
        // Lines in the daily log; the log is then removed so the next run starts without it.
        state.counters["log_lines"] = static_cast<double>(countLines(host.recorder.dailyLogFileName()));
        fs::remove(host.recorder.dailyLogFileName());
        state.counters["peak_rss_MB"] = peakRssKb() / 1024.0;
    }
    fs::remove_all(app);
}
BENCHMARK(BM_Storm)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Creates from two processes at once, autosave on: how many of the files end up as rows (directly or
// recovered after a loss), how many loss rows, how long until all are in, and the peak memory.
void BM_TwoProcessStorm(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    // TARVEX_BENCH_KERNEL_QUEUE: the kernel's queue taken to hold this many events (64: an overflow at
    // almost every read), as fs.inotify.max_queued_events would, without changing the machine's setting.
    const tarvex::watch::ReaderLimits limitsBefore = tarvex::watch::readerLimits();
    if (const char* q = std::getenv("TARVEX_BENCH_KERNEL_QUEUE")) {
        tarvex::watch::ReaderLimits small = limitsBefore;
        small.maxKernelQueue = std::strtoul(q, nullptr, 10);
        tarvex::watch::setReaderLimits(small);
    }
    // One directory per size, emptied first so that Start's picture holds no earlier files.
    const fs::path dir = benchDir("storm2") / std::to_string(files);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path app = fs::temp_directory_path() / "tarvex-bench-app2";
    fs::create_directories(app);
    for (auto _ : state) {
        BenchHost host(app);
        host.recorder.setWatchDir(dir.string());
        // One byte per expected file. distinct counts first sightings.
        std::vector<std::uint8_t> seen(static_cast<std::size_t>(files), 0);
        std::size_t distinct = 0;
        std::size_t added = 0;
        // Only ADDED rows whose names start with p are counted. Example with files = 200,000:
        // "p1_42" gives 1 * 100,000 + 42 = 100,042. An index past the end is ignored.
        host.onChange = [&](std::string_view action, std::string_view name) {
            if (action != "ADDED" || name.size() < 3 || name[0] != 'p') {
                return;
            }
            // Counts every such row, repeats included, so added minus distinct gives the
            // duplicates.
            ++added;
            const std::size_t i =
                static_cast<std::size_t>(name[1] - '0') * static_cast<std::size_t>(files / 2) +
                std::strtoul(std::string(name.substr(3)).c_str(), nullptr, 10);
            if (i < seen.size() && seen[i] == 0) {
                seen[i] = 1;
                ++distinct;
            }
        };
        WatchSession session(host);
        if (!host.startWatching(session, dir)) {
            state.SkipWithError("start failed");
            return;
        }
        const auto t0 = Clock::now();
        pid_t children[2];
        for (int p = 0; p < 2; ++p) {
            // Each child makes files / 2 files and leaves with _exit, so it runs none of the exit
            // handlers copied from this process.
            children[p] = fork();
            if (children[p] == 0) {
                for (int i = 0; i < files / 2; ++i) {
                    const std::string name =
                        (dir / ("p" + std::to_string(p) + "_" + std::to_string(i))).string();
                    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
                    if (fd >= 0) {
                        ::close(fd);
                    }
                }
                _exit(0);
            }
        }
        std::atomic<int> ended{0};
        // Reaps both children off the main thread, so the pump keeps serving call-overs in the
        // meantime.
        std::thread reaper([&] {
            for (pid_t c : children) {
                waitpid(c, nullptr, 0);
                ++ended;
            }
        });
        // A comparison of the whole tree after the last loss gives no row until it ends: on 2,000,000 entries
        // and a busy machine that takes longer than half a minute.
        host.pumpUntil(
            session, [&] { return ended == 2 && distinct >= static_cast<std::size_t>(files); },
            std::chrono::seconds(180));
        const auto t1 = Clock::now();
        reaper.join();
        session.stop();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["files"] = files;
        state.counters["rows_distinct"] = static_cast<double>(distinct);
        state.counters["rows_added"] = static_cast<double>(added);
        // distinct only rises after added has risen in the same call, so this subtraction never
        // wraps.
        state.counters["duplicates"] = static_cast<double>(added - distinct);
        state.counters["loss_rows"] = static_cast<double>(host.notices);
        state.counters["log_lines"] = static_cast<double>(countLines(host.recorder.dailyLogFileName()));
        fs::remove(host.recorder.dailyLogFileName());
        state.counters["peak_rss_MB"] = peakRssKb() / 1024.0;
    }
    tarvex::watch::setReaderLimits(limitsBefore);
    fs::remove_all(dir);
    fs::remove_all(app);
}
BENCHMARK(BM_TwoProcessStorm)
    ->Arg(200000)
    ->Arg(2000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Creates, then deletes, with the kernel's queue taken to hold 64 events (an overflow at almost every read):
// the rows that do not fit the rows before them (a creation of a file the rows already have, a deletion
// of one they do not), and the files left over or missing when the rows are replayed.
void BM_CreateDeleteLossy(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const fs::path dir = benchDir("lossy");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path app = fs::temp_directory_path() / "tarvex-bench-app3";
    fs::create_directories(app);
    const tarvex::watch::ReaderLimits limitsBefore = tarvex::watch::readerLimits();
    tarvex::watch::ReaderLimits small = limitsBefore;
    // Applied to every iteration of both sizes.
    small.maxKernelQueue = 64;
    tarvex::watch::setReaderLimits(small);
    for (auto _ : state) {
        BenchHost host(app);
        host.recorder.setWatchDir(dir.string());
        std::set<std::string> present;
        std::size_t duplicateAdds = 0, duplicateDeletes = 0, deletes = 0;
        // An ADDED for a name already present counts as a duplicate add, and a DELETED for an
        // absent name as a duplicate delete. Example: ADDED f1, ADDED f1, DELETED f1, DELETED f1
        // gives one of each.
        host.onChange = [&](std::string_view action, std::string_view name) {
            if (action == "ADDED") {
                duplicateAdds += present.emplace(name).second ? 0 : 1;
            } else if (action == "DELETED") {
                duplicateDeletes += present.erase(std::string(name)) != 0 ? 0 : 1;
                ++deletes;
            }
        };
        WatchSession session(host);
        if (!host.startWatching(session, dir)) {
            state.SkipWithError("start failed");
            return;
        }
        const auto t0 = Clock::now();
        std::atomic<bool> done{false};
        std::thread work([&] {
            createThenDelete(dir, files);
            done = true;
        });
        // present is empty at the start, so deletes > 0 keeps the wait from ending before any row
        // has come.
        host.pumpUntil(
            session, [&] { return done && present.empty() && deletes > 0; }, std::chrono::seconds(10));
        const auto t1 = Clock::now();
        // t1 is already taken, so rows arriving in this half second count in the counters but not
        // in the time.
        host.pumpFor(session, std::chrono::milliseconds(500));  // nothing more may come
        work.join();
        session.stop();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["duplicate_adds"] = static_cast<double>(duplicateAdds);
        state.counters["duplicate_deletes"] = static_cast<double>(duplicateDeletes);
        state.counters["left_over"] = static_cast<double>(present.size());
        state.counters["loss_rows"] = static_cast<double>(host.notices);
        fs::remove(host.recorder.dailyLogFileName());
    }
    tarvex::watch::setReaderLimits(limitsBefore);
    fs::remove_all(dir);
    fs::remove_all(app);
}
BENCHMARK(BM_CreateDeleteLossy)
    ->Arg(3000)
    ->Arg(30000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The tree has dirs / 100 directories d0, d1, ..., each holding e0 to e99.
void BM_RecursiveStart(benchmark::State& state) {
    const int dirs = static_cast<int>(state.range(0));
    const fs::path root = benchDir("tree");
    if (!fs::exists(root / "d99" / "e99")) {  // 100 x 100 directories
        for (int i = 0; i < dirs / 100; ++i) {
            for (int j = 0; j < 100; ++j) {
                fs::create_directories(root / ("d" + std::to_string(i)) / ("e" + std::to_string(j)));
            }
        }
    }
    BenchHost host(fs::temp_directory_path());
    WatchSession session(host);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Only start() is timed; the picture is not awaited.
        const bool ok =
            session.start(root.string(), kNames).started();  // returns once the first read is armed
        const auto t1 = Clock::now();
        // Stopped before ok is checked, so even a failed start is followed by a stop.
        session.stop();
        if (!ok) {
            state.SkipWithError("start failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_RecursiveStart)->Arg(10000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Stop during Start and during the snapshot of one folder of N entries (the folder is made once and kept
// under the temp folder): how long stop() takes, the time from the stop to the session's end. Goal: < 0.5 s.
void BM_StopDuringStart(benchmark::State& state) {
    const std::size_t entries = static_cast<std::size_t>(state.range(0));
    const fs::path dir = fs::temp_directory_path() / ("tarvex-bench-big-" + std::to_string(entries));
    // The last file's presence is taken to mean that the whole folder exists.
    if (!fs::exists(dir / ("f" + std::to_string(entries - 1)))) {
        fs::create_directories(dir);
        for (std::size_t i = 0; i < entries; ++i) {
            std::ofstream(dir / ("f" + std::to_string(i)));
        }
    }
    const fs::path app = fs::temp_directory_path() / "tarvex-bench-app";
    fs::create_directories(app);
    double worstMs = 0;
    for (auto _ : state) {
        BenchHost host(app);
        WatchSession session(host);
        session.announceStart();
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            session.start(dir.string(), kNames);
            returned = true;
        });
        // Half of the rounds stop at once (in Start's walk), half once Start has returned (in the snapshot).
        if (state.iterations() % 2 == 1) {
            while (!returned) {
                std::this_thread::yield();
            }
        }
        // The time covers stop() and the join, so in the rounds that stop at once it includes
        // Start unwinding on the worker.
        const auto t0 = Clock::now();
        session.stop();
        worker.join();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        worstMs = std::max(worstMs, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK(BM_StopDuringStart)->Arg(1000000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChangeToDecodePass(benchmark::State& state) {
    const fs::path dir = benchDir("latency");
    BenchHost host(fs::temp_directory_path());
    WatchSession session(host);
    if (!host.startWatching(session, dir)) {
        state.SkipWithError("start failed");
        return;
    }
    std::vector<double> micros;
    Clock::time_point made;
    // One sample per recorded change, deletions included; the deletion's sample is dropped below.
    host.onRecord = [&] {
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - made).count());
    };
    host.recorder.setDailyLog(false);
    int n = 0;
    for (auto _ : state) {
        const std::string name = (dir / ("l" + std::to_string(n++))).string();
        const std::size_t before = host.recorded;
        // made is taken just before open, so each sample includes the open and the close.
        made = Clock::now();
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        ::close(fd);
        host.pumpUntil(
            session, [&] { return host.recorded > before; }, std::chrono::seconds(2));
        state.SetIterationTime(micros.empty() ? 0 : micros.back() / 1e6);
        state.PauseTiming();
        ::unlink(name.c_str());
        // Waits for the deletion's record as well, so that it does not land in the next
        // iteration's sample.
        host.pumpUntil(
            session, [&] { return host.recorded > before + 1; }, std::chrono::seconds(2));
        micros.pop_back();  // the deletion is not a sample
        state.ResumeTiming();
    }
    session.stop();
    // With 500 samples, the median is index 250 and p99 is index 500 * 99 / 100 = 495, capped at
    // the last index, 499.
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(BM_ChangeToDecodePass)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
