// Exact recovery fed by the records ReadDirectoryChangesExW writes: random mixes of work on a real tree, the
// records the system gives for them (a folder made, its content with records of their own; a folder moved
// in, with or without content, or out: one record for the folder alone), laid out in the system's buffer and
// parsed as the Windows reader parses them, completions taken in random portions with spans of records lost
// at random points (a completion without data in their place), applied as the wait thread applies them, with
// the comparison after each loss. Work and completions (losses included) may also fall while Start takes its
// first picture of the tree, between the folders it lists. Replaying the rows over the tree that Start found
// (what that picture holds) must give the tree at the end, every row fitting the tree as it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "random_work.h"
#include "row_replay.h"
#include "support/temp_dir.h"
#include "watch/change.h"
#include "watch/notify_filter.h"
#include "watch/snapshot/recovery.h"
#include "watch/win/notify_records.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the replay model

constexpr std::uint32_t kFilter = kNotifyFileName | kNotifyDirName | kNotifySize | kNotifyLastWrite;
constexpr std::uint32_t kLost = 0;  // in the record stream: a completion without data

struct Record {
    std::uint32_t action;
    std::string name;  // '/' between parts
    bool isDir = false;
};

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// FILE_NOTIFY_EXTENDED_INFORMATION records as the system lays them out; names '\\'-separated UTF-16.
std::vector<std::uint8_t> systemBuffer(const std::vector<Record>& records) {
    std::vector<std::uint8_t> out;
    std::size_t last = 0;
    for (const Record& r : records) {
        const std::size_t start = out.empty() ? 0 : (out.size() + 7) / 8 * 8;
        if (!out.empty()) {
            putU32(out, last, static_cast<std::uint32_t>(start - last));
        }
        out.resize(start + kExtRecordHeaderSize + 2 * r.name.size(), 0);
        putU32(out, start + 4, r.action);
        putU32(out, start + kExtOffsetAttributes, r.isDir ? kFileAttributeDirectory : 0x80);
        putU32(out, start + kExtOffsetNameLength, static_cast<std::uint32_t>(2 * r.name.size()));
        for (std::size_t i = 0; i < r.name.size(); ++i) {
            out[start + kExtRecordHeaderSize + 2 * i] =
                static_cast<std::uint8_t>(r.name[i] == '/' ? '\\' : r.name[i]);
        }
        last = start;
    }
    return out;
}

// The parsed records as the reader hands them over (the names here are ASCII).
std::vector<Change> changesOf(const std::vector<std::uint8_t>& buffer) {
    std::vector<NotifyRecord> records;
    parseNotifyRecords(buffer.data(), buffer.size(), true, records);
    std::vector<Change> out;
    for (const NotifyRecord& r : records) {
        std::string name;
        for (const char16_t u : r.name) {
            name.push_back(u == u'\\' ? TreeSnapshot::kSeparator : static_cast<char>(u));
        }
        out.push_back(Change{static_cast<ChangeAction>(r.action), std::move(name), r.isDir});
    }
    return out;
}

std::string modelName(std::string name) {
    std::replace(name.begin(), name.end(), TreeSnapshot::kSeparator, '/');
    return name;
}

class RecordRun : RandomWork {
public:
    // `busyStart`: work and completions fall between the arming and the picture, and between the folders the
    // picture lists.
    RecordRun(unsigned seed, bool busyStart) : RandomWork(seed) {
        for (int i = 0; i < 3; ++i) {
            op();
        }
        records_.clear();  // before Start
        // As the Windows session runs it: one watch over the tree, a folder that arrives is listed here.
        recovery_ = std::make_unique<Recovery>(root_.string(), true, kFilter, ArrivingContent::kListedHere);
        ScanControl control;
        if (busyStart) {
            control = busyPicture([this] {
                if (pickIn(0, 99) < 70) {
                    op();
                } else if (!records_.empty()) {
                    // Completed now, applied once the picture is whole, as the wait thread does.
                    completed_.push_back(take());
                }
            });
        }
        recovery_->build(control);
        start_ = busyStart ? pictureTree(recovery_->snapshot()) : listTree(root_);
    }

    std::vector<std::string> check(int steps) {
        for (int s = 0; s < steps; ++s) {
            const int pick = pickIn(0, 99);
            if (pick < 70) {
                op();
            } else {
                complete();
            }
        }
        while (!records_.empty() || !completed_.empty()) {
            complete();
        }
        return replayFaults(start_, rows_, listTree(root_));
    }

    std::string rowsText() const {
        std::ostringstream out;
        out << "rows:\n";
        for (const Row& r : rows_) {
            out << r.action << " " << r.name << (r.isDir ? "/" : "") << "\n";
        }
        return out.str();
    }

private:
    std::string rel(const fs::path& p) const { return fs::relative(p, root_).generic_string(); }

    void record(std::uint32_t action, const fs::path& p, bool isDir) {
        records_.push_back(Record{action, rel(p), isDir});
    }

    // The work, and the records the system gives for it.
    void op() {
        std::error_code ec;
        const std::vector<fs::path> files = entries(false, true);
        const std::vector<fs::path> dirs = entries(true, false);
        switch (pickIn(0, 9)) {
            case 0:
            case 1: {
                const fs::path f = newName(anyDir(), "f");
                std::ofstream(f) << "x";
                record(kActionAdded, f, false);
                record(kActionModified, f, false);
                break;
            }
            case 2:
                if (!files.empty()) {
                    const fs::path f = any(files);
                    std::ofstream(f, std::ios::app) << "more";
                    record(kActionModified, f, false);
                }
                break;
            case 3:
                if (!files.empty()) {
                    const fs::path f = any(files);
                    if (fs::remove(f, ec)) {
                        record(kActionRemoved, f, false);
                    }
                }
                break;
            case 4:
            case 6: {
                const std::vector<fs::path>& from = pickIn(0, 1) == 0 ? files : dirs;
                if (from.empty()) {
                    break;
                }
                const fs::path p = any(from);
                const fs::path to = newName(anyDir(), "r");
                const bool isDir = fs::is_directory(p);
                if (to.string().rfind(p.string(), 0) == 0) {
                    break;  // not into itself
                }
                fs::rename(p, to, ec);
                if (!ec) {
                    record(kActionRenamedOldName, p, isDir);
                    record(kActionRenamedNewName, to, isDir);
                }
                break;
            }
            case 5: {
                const fs::path d = newName(anyDir(), "d");
                fs::create_directory(d, ec);
                std::ofstream(d / "c") << "c";
                record(kActionAdded, d, true);
                record(kActionAdded, d / "c", false);
                record(kActionModified, d / "c", false);
                break;
            }
            case 7:
                if (!dirs.empty()) {
                    const fs::path d = any(dirs);
                    fs::rename(d, newName(out_, "o"), ec);  // out of the tree
                    if (!ec) {
                        record(kActionRemoved, d, true);
                    }
                }
                break;
            case 8: {
                // A folder moved into the tree, empty or with content: one record names the folder alone.
                const fs::path in = newName(out_, "i");
                fs::create_directory(in, ec);
                if (pickIn(0, 1) == 0) {
                    std::ofstream(in / "c") << "c";
                    fs::create_directory(in / "s", ec);
                    std::ofstream(in / "s" / "c") << "c";
                }
                const fs::path to = newName(anyDir(), "i");
                fs::rename(in, to, ec);
                if (!ec) {
                    record(kActionAdded, to, true);
                }
                break;
            }
            case 9:
                if (!dirs.empty()) {
                    const fs::path d = any(dirs);
                    std::vector<std::pair<fs::path, bool>> below;
                    for (auto it = fs::recursive_directory_iterator(d);
                         it != fs::recursive_directory_iterator(); ++it) {
                        below.emplace_back(it->path(), it->is_directory());
                    }
                    std::sort(below.begin(), below.end(), std::greater<>());  // children first
                    fs::remove_all(d, ec);
                    for (const auto& [p, isDir] : below) {
                        record(kActionRemoved, p, isDir);
                    }
                    record(kActionRemoved, d, true);
                }
                break;
        }
    }

    // One completion: up to a random number of records, or (one in four) a completion without data in their
    // place, their records lost.
    std::vector<Change> take() {
        std::size_t n = std::min(records_.size(), static_cast<std::size_t>(pickIn(1, 12)));
        if (records_[n - 1].action == kActionRenamedOldName && n < records_.size()) {
            ++n;  // a rename's halves are never split
        }
        std::vector<Record> taken(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(n));
        records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<Change> changes;
        if (pickIn(0, 3) == 0) {
            // The system's buffer overflowed: this completion's records are gone.
            Change loss{kActionChangesLost, {}, true, LossReason::kOverflow};
            changes.push_back(loss);
        } else {
            changes = changesOf(systemBuffer(taken));
        }
        return changes;
    }

    // The oldest completion not yet applied, applied as the wait thread applies it.
    void complete() {
        std::vector<Change> changes;
        if (!completed_.empty()) {
            changes = std::move(completed_.front());
            completed_.pop_front();
        } else if (!records_.empty()) {
            changes = take();
        } else {
            return;
        }
        const std::optional<std::string> rescan = recovery_->apply(changes);
        for (const Change& c : changes) {
            if (!c.isNotice()) {
                rows_.push_back(Row{std::string(actionName(c.action)), modelName(c.name), c.isDir});
            }
        }
        if (rescan) {
            for (const Change& c : recovery_->recover(*rescan, {})) {
                rows_.push_back(Row{std::string(actionName(c.action)), modelName(c.name), c.isDir});
            }
        }
    }

    std::vector<Record> records_;
    std::deque<std::vector<Change>> completed_;  // taken while the picture was taken, not yet applied
    std::unique_ptr<Recovery> recovery_;
    Tree start_;
    std::vector<Row> rows_;
};

void checkRecordRuns(bool busyStart) {
#ifdef _WIN32
    const SeedRange seeds = seedRange(30);  // under Wine every file operation is slow
#else
    const SeedRange seeds = seedRange(100);
#endif
    expectExactRuns<RecordRun>(seeds, busyStart);
}

TEST(ExactRecoveryTest, ReplayingTheRowsOfParsedRecordsGivesTheTreeWhateverTheLosses) {
    checkRecordRuns(false);
}

// Changes and losses while Start lists the tree: a change the picture already holds gives no row.
TEST(ExactRecoveryTest, ReplayingTheRowsOfParsedRecordsGivesTheTreeWhenWorkAndLossesFallDuringThePicture) {
    checkRecordRuns(true);
}

}  // namespace
}  // namespace tarvex::watch
