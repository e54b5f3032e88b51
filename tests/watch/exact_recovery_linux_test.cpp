// Exact recovery, as a property: random mixes of work on a real tree (files made, written, removed, renamed
// within and across folders; folders made with content, moved out and back in empty, removed with their
// content), the kernel's events read in random portions with losses injected at random points (a span of
// events dropped and an overflow in its place), translated and applied as the wait thread does, with the
// comparisons after each loss. Replaying the rows over the tree that Start found must give the tree at the
// end, and every row must fit the tree as it stands (a creation only of an absent entry, a removal or write
// only of a present one, a rename from a present name to an absent one). Events are read right after the
// work that caused them, so nothing waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/unique_fd.h"
#include "support/temp_dir.h"
#include "watch/change.h"
#include "watch/inotify_translator_linux.h"
#include "watch/notify_filter.h"
#include "watch/recovery.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFilter = kNotifyFileName | kNotifyDirName | kNotifySize | kNotifyLastWrite;

struct Row {
    std::string action;
    std::string name;
    bool isDir = false;
};

using Tree = std::map<std::string, bool>;  // relative path -> is a directory

Tree listTree(const fs::path& root) {
    Tree t;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        t[fs::relative(it->path(), root).string()] = it->is_directory();
    }
    return t;
}

// Applies the rows in order; what does not fit the tree as it stands goes to `faults`.
void replay(Tree& t, const std::vector<Row>& rows, std::vector<std::string>& faults) {
    const auto eraseBelow = [&t](const std::string& p) {
        for (auto it = t.lower_bound(p + "/"); it != t.end() && it->first.rfind(p + "/", 0) == 0;) {
            it = t.erase(it);
        }
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const bool present = t.count(r.name) != 0;
        const std::string where = "row " + std::to_string(i) + " " + r.action + " " + r.name;
        if (r.action == "ADDED") {
            if (present) {
                faults.push_back(where + ": already there");
            }
            t[r.name] = r.isDir;
        } else if (r.action == "DELETED") {
            if (!present) {
                faults.push_back(where + ": not there");
            }
            t.erase(r.name);
            eraseBelow(r.name);
        } else if (r.action == "MODIFIED") {
            if (!present) {
                faults.push_back(where + ": not there");
            }
        } else if (r.action == "RENAME...") {
            if (i + 1 >= rows.size() || rows[i + 1].action != "RENAMED") {
                faults.push_back(where + ": no new name follows");
                continue;
            }
            const Row& to = rows[++i];
            if (!present) {
                faults.push_back(where + ": not there");
            }
            if (t.count(to.name) != 0) {
                faults.push_back(where + " -> " + to.name + ": new name taken");
            }
            Tree moved;
            for (auto it = t.lower_bound(r.name + "/");
                 it != t.end() && it->first.rfind(r.name + "/", 0) == 0; ++it) {
                moved[to.name + it->first.substr(r.name.size())] = it->second;
            }
            eraseBelow(r.name);
            t.erase(r.name);
            t[to.name] = r.isDir;
            t.insert(moved.begin(), moved.end());
        } else {
            faults.push_back(where + ": unknown action");
        }
    }
}

// One random run: the tree, the work, the events, the rows.
class RandomRun {
public:
    explicit RandomRun(unsigned seed) : rng_(seed) {
        root_ = dir_.path() / "w";
        out_ = dir_.path() / "out";
        fs::create_directories(root_);
        fs::create_directories(out_);
        for (int i = 0; i < 3; ++i) {
            op();  // a few entries before Start
        }
        fd_ = UniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        fs_ = std::make_unique<InotifyFs>(fd_.get());
        translator_ = std::make_unique<InotifyTranslator>(*fs_, root_.string(), 1000000, 0);
        int error = 0;
        EXPECT_TRUE(translator_->arm(kFilter, true, error));
        recovery_ = std::make_unique<Recovery>(root_.string(), true, kFilter);
        recovery_->build({});
        start_ = listTree(root_);
    }

    std::vector<std::string> check(int steps) {
        for (int s = 0; s < steps; ++s) {
            const int pick = pickIn(0, 99);
            if (pick < 70) {
                op();
            } else if (pick < 85) {
                drain();
            } else {
                complete();
            }
        }
        drain();
        while (!translator_->queue().empty()) {
            complete();
        }
        std::vector<std::string> faults;
        Tree t = start_;
        replay(t, rows_, faults);
        const Tree end = listTree(root_);
        for (const auto& [p, isDir] : end) {
            if (t.count(p) == 0) {
                faults.push_back("missing after replay: " + p);
            } else if (t.at(p) != isDir) {
                faults.push_back("wrong kind after replay: " + p);
            }
        }
        for (const auto& [p, isDir] : t) {
            if (end.count(p) == 0) {
                faults.push_back("left over after replay: " + p);
            }
        }
        return faults;
    }

    std::string rowsText() const {
        std::ostringstream out;
        for (const Row& r : rows_) {
            out << r.action << " " << r.name << (r.isDir ? "/" : "") << "\n";
        }
        return out.str();
    }

private:
    int pickIn(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::vector<fs::path> entries(bool dirs, bool files) {
        std::vector<fs::path> out;
        for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator();
             ++it) {
            if (it->is_directory() ? dirs : files) {
                out.push_back(it->path());
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path anyDir() {
        std::vector<fs::path> d = entries(true, false);
        d.push_back(root_);
        return d[static_cast<std::size_t>(pickIn(0, static_cast<int>(d.size()) - 1))];
    }
    fs::path newName(const fs::path& in, const char* stem) {
        return in / (std::string(stem) + std::to_string(next_++));
    }

    void op() {
        std::error_code ec;
        const std::vector<fs::path> files = entries(false, true);
        const std::vector<fs::path> dirs = entries(true, false);
        const auto any = [&](const std::vector<fs::path>& v) {
            return v[static_cast<std::size_t>(pickIn(0, static_cast<int>(v.size()) - 1))];
        };
        switch (pickIn(0, 9)) {
            case 0:
            case 1:
                std::ofstream(newName(anyDir(), "f")) << "x";
                break;
            case 2:
                if (!files.empty()) {
                    std::ofstream(any(files), std::ios::app) << "more";
                }
                break;
            case 3:
                if (!files.empty()) {
                    fs::remove(any(files), ec);
                }
                break;
            case 4:
                if (!files.empty()) {
                    fs::rename(any(files), newName(anyDir(), "r"), ec);
                }
                break;
            case 5: {
                const fs::path d = newName(anyDir(), "d");
                fs::create_directory(d, ec);
                std::ofstream(d / "c") << "c";
                break;
            }
            case 6:
                if (!dirs.empty()) {
                    const fs::path d = any(dirs);
                    const fs::path to = newName(anyDir(), "m");
                    if (to.string().rfind(d.string() + "/", 0) != 0) {
                        fs::rename(d, to, ec);  // within the tree
                    }
                }
                break;
            case 7:
                if (!dirs.empty()) {
                    fs::rename(any(dirs), newName(out_, "o"), ec);  // out of the tree
                }
                break;
            case 8: {
                const fs::path in = newName(out_, "i");
                fs::create_directory(in, ec);
                fs::rename(in, newName(anyDir(), "i"), ec);  // an empty folder into the tree
                break;
            }
            case 9:
                if (!dirs.empty()) {
                    fs::remove_all(any(dirs), ec);
                }
                break;
        }
    }

    // Reads what the kernel holds; sometimes a span of it is lost, an overflow in its place.
    void drain() {
        std::vector<InotifyEvent> events;
        std::vector<char> buf(256 * 1024);
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buf.data(), buf.size());
            if (n <= 0) {
                break;
            }
            forEachInotifyEvent(buf.data(), static_cast<std::size_t>(n),
                                [&](const InotifyEvent& ev) { events.push_back(ev); });
        }
        if (!events.empty() && lossEvery_ != 0 && pickIn(0, lossEvery_ - 1) == 0) {
            const int from = pickIn(0, static_cast<int>(events.size()) - 1);
            const int to = pickIn(from, static_cast<int>(events.size()) - 1);
            events.erase(events.begin() + from, events.begin() + to + 1);
            events.insert(events.begin() + from, InotifyEvent{-1, IN_Q_OVERFLOW, 0, ""});
        }
        for (const InotifyEvent& ev : events) {
            translator_->handle(ev);
        }
        translator_->flushMove();
    }

    // One completion, as the reader fills it (a loss or a resumption ends it), applied as the wait thread
    // applies it.
    void complete() {
        std::deque<Change>& queue = translator_->queue();
        std::vector<Change> taken;
        while (!queue.empty()) {
            taken.push_back(queue.front());
            queue.pop_front();
            if (taken.back().isNotice()) {
                break;
            }
        }
        const std::optional<std::string> rescan = recovery_->apply(taken);
        for (const Change& c : taken) {
            if (!c.isNotice()) {
                rows_.push_back(Row{std::string(actionName(c.action)), c.name, c.isDir});
            }
        }
        if (rescan) {
            for (const Change& c : recovery_->recover(*rescan, {})) {
                rows_.push_back(Row{std::string(actionName(c.action)), c.name, c.isDir});
            }
        }
    }

    std::mt19937 rng_;
    tarvex::testing::TempDir dir_;
    fs::path root_, out_;
    int next_ = 0;
    UniqueFd fd_;
    std::unique_ptr<InotifyFs> fs_;
    std::unique_ptr<InotifyTranslator> translator_;
    std::unique_ptr<Recovery> recovery_;
    Tree start_;
    std::vector<Row> rows_;

public:
    int lossEvery_ = 4;  // one read in this many loses a span of events (0: none)
};

// How many random sequences each case runs: TARVEX_RECOVERY_SEEDS, or a few hundred for the suite.
int seedCount() {
    const char* text = std::getenv("TARVEX_RECOVERY_SEEDS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 300;
}

// Runs random sequences of 60 steps; the first few that break the property are shown with their rows.
void checkRuns(int lossEvery) {
    const int runs = seedCount();
    int failed = 0;
    for (int seed = 1; seed <= runs; ++seed) {
        RandomRun run(static_cast<unsigned>(seed));
        run.lossEvery_ = lossEvery;
        const std::vector<std::string> faults = run.check(60);
        if (!faults.empty() && ++failed <= 3) {
            ADD_FAILURE() << "seed " << seed << ": " << faults.size() << " faults, first: " << faults.front()
                          << "\nrows:\n"
                          << run.rowsText();
        }
    }
    EXPECT_EQ(failed, 0) << "of " << runs << " runs";
}

TEST(ExactRecoveryTest, ReplayingTheRowsGivesTheTreeWithoutLosses) {
    checkRuns(0);
}

// One read in four loses a span of its events, an overflow in its place.
TEST(ExactRecoveryTest, ReplayingTheRowsGivesTheTreeWhateverTheLosses) {
    checkRuns(4);
}

}  // namespace
}  // namespace tarvex::watch
