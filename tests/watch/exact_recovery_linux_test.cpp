// Exact recovery, as a property: random mixes of work on a real tree (files made, written, removed, renamed
// within and across folders; folders made with content, moved out and back in empty, removed with their
// content), the kernel's events read in random portions with losses injected at random points (a span of
// events dropped and an overflow in its place), translated and applied as the session's worker does, with the
// comparisons after each loss. Work and reads (losses included) may also fall while Start takes its first
// picture of the tree, between the folders it lists. Replaying the rows over the tree that Start found (what
// that picture holds) must give the tree at the end, and every row must fit the tree as it stands (a
// creation only of an absent entry, a removal or write only of a present one, a rename from a present name to
// an absent one). Events are read right after the work that caused them, so nothing waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/unique_fd.h"
#include "random_work.h"
#include "row_replay.h"
#include "support/temp_dir.h"
#include "watch/change.h"
#include "watch/linux/inotify_translator_linux.h"
#include "watch/notify_filter.h"
#include "watch/snapshot/recovery.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the replay model

constexpr std::uint32_t kFilter = kNotifyFileName | kNotifyDirName | kNotifySize | kNotifyLastWrite;

// One random run: the tree, the work, the events, the rows.
class RandomRun : RandomWork {
public:
    // `lossEvery`: one read in this many loses a span of events (0: none). `busyStart`: work and reads fall
    // between the arming and the picture, and between the folders the picture lists.
    RandomRun(unsigned seed, int lossEvery, bool busyStart) : RandomWork(seed), lossEvery_(lossEvery) {
        for (int i = 0; i < 3; ++i) {
            op();  // a few entries before Start
        }
        fd_ = UniqueFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        fs_ = std::make_unique<InotifyFs>(fd_.get());
        translator_ = std::make_unique<InotifyTranslator>(*fs_, root_.string(), 1000000, 0);
        EXPECT_TRUE(translator_->arm(kFilter, true));
        recovery_ = std::make_unique<Recovery>(root_.string(), true, kFilter);
        ScanControl control;
        if (busyStart) {
            log_ << "start\n";
            control = busyPicture([this] { busyStep(); });
        }
        recovery_->build(control);
        log_ << "picture taken\n";
        start_ = pictureTree(recovery_->snapshot());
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
        return replayFaults(start_, rows_, listTree(root_));
    }

    std::string rowsText() const {
        std::ostringstream out;
        out << "work:\n" << log_.str() << "rows:\n";
        for (const Row& r : rows_) {
            out << r.action << " " << r.name << (r.isDir ? "/" : "") << "\n";
        }
        return out.str();
    }

private:
    std::string rel(const fs::path& p) const { return fs::relative(p, root_).string(); }
    // While the picture is taken: work, or a read of what the kernel holds (the worker applies nothing
    // before the picture is whole).
    void busyStep() {
        if (pickIn(0, 99) < 70) {
            op();
        } else {
            drain();
        }
    }
    // The work done, to show with the rows of a run that fails.
    const fs::path& note(const std::string& what, const fs::path& p) {
        log_ << what << " " << rel(p) << "\n";
        last_ = p;
        return last_;
    }

    void op() {
        std::error_code ec;
        const std::vector<fs::path> files = entries(false, true);
        const std::vector<fs::path> dirs = entries(true, false);
        switch (pickIn(0, 9)) {
            case 0:
            case 1:
                note("make", newName(anyDir(), "f"));
                std::ofstream(last_) << "x";
                break;
            case 2:
                if (!files.empty()) {
                    note("write", any(files));
                    std::ofstream(last_, std::ios::app) << "more";
                }
                break;
            case 3:
                if (!files.empty()) {
                    fs::remove(note("remove", any(files)), ec);
                }
                break;
            case 4:
                if (!files.empty()) {
                    const fs::path from = any(files);
                    fs::rename(from, note("rename " + rel(from) + " to", newName(anyDir(), "r")), ec);
                }
                break;
            case 5: {
                const fs::path d = note("make folder with c", newName(anyDir(), "d"));
                fs::create_directory(d, ec);
                std::ofstream(d / "c") << "c";
                break;
            }
            case 6:
                if (!dirs.empty()) {
                    const fs::path d = any(dirs);
                    const fs::path to = newName(anyDir(), "m");
                    if (to.string().rfind(d.string() + "/", 0) != 0) {
                        fs::rename(d, note("move " + rel(d) + " to", to), ec);  // within the tree
                    }
                }
                break;
            case 7:
                if (!dirs.empty()) {
                    fs::rename(note("move out", any(dirs)), newName(out_, "o"), ec);  // out of the tree
                }
                break;
            case 8: {
                const fs::path in = newName(out_, "i");
                fs::create_directory(in, ec);
                fs::rename(in, note("move in", newName(anyDir(), "i")), ec);  // an empty folder into the tree
                break;
            }
            case 9:
                if (!dirs.empty()) {
                    fs::remove_all(note("remove folder", any(dirs)), ec);
                }
                break;
        }
    }

    // Reads what the kernel holds; sometimes a span of it is lost, an overflow in its place.
    void drain() {
        std::vector<InotifyEvent> events;
        bool lostLogged = false;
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
            log_ << "read " << events.size() + static_cast<std::size_t>(to - from) << " events, lost " << from
                 << ".." << to << "\n";
            lostLogged = true;
        }
        if (!events.empty() && !lostLogged) {
            log_ << "read " << events.size() << " events\n";
        }
        for (const InotifyEvent& ev : events) {
            translator_->handle(ev);
        }
        translator_->flushMove();
    }

    // One batch, as the source fills it (a loss or a resumption ends it), applied as the worker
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
        log_ << "apply " << taken.size() << " changes\n";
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

    UniqueFd fd_;
    std::unique_ptr<InotifyFs> fs_;
    std::unique_ptr<InotifyTranslator> translator_;
    std::unique_ptr<Recovery> recovery_;
    Tree start_;
    std::vector<Row> rows_;
    std::ostringstream log_;
    fs::path last_;
    int lossEvery_;
};

void checkRuns(int lossEvery, bool busyStart = false) {
    expectExactRuns<RandomRun>(seedRange(200), lossEvery, busyStart);
}

TEST(ExactRecoveryTest, ReplayingTheRowsGivesTheTreeWithoutLosses) {
    checkRuns(0);
}

// One read in four loses a span of its events, an overflow in its place.
TEST(ExactRecoveryTest, ReplayingTheRowsGivesTheTreeWhateverTheLosses) {
    checkRuns(4);
}

// Changes and losses while Start lists the tree: a change the picture already holds gives no row.
TEST(ExactRecoveryTest, ReplayingTheRowsGivesTheTreeWhenWorkAndLossesFallDuringThePicture) {
    checkRuns(0, true);
    checkRuns(4, true);
}

}  // namespace
}  // namespace tarvex::watch
