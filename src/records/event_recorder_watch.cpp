#include "records/event_recorder_watch.h"

#include <utility>

#include "platform/codepage.h"
#include "platform/errors.h"

namespace tarvex {

namespace {

bool sameSecond(const LocalDateTime& a, const LocalDateTime& b) {
    return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
           a.month == b.month && a.year == b.year;
}

}  // namespace

WatchRecorder::WatchRecorder(EventRecorder& recorder, RowSink& rows, Hooks hooks)
    : recorder_(recorder), rows_(rows), hooks_(std::move(hooks)) {}

std::string_view WatchRecorder::timeText(const LocalDateTime& now) {
    // Changes come by thousands per second; the text changes once a second.
    if (!timeTextValid_ || !sameSecond(now, timeOfText_)) {
        times_.push_back(recorder_.timeText(now));
        timeOfText_ = now;
        timeTextValid_ = true;
    }
    return times_.back();
}

void WatchRecorder::PrepareChanges(const std::vector<watch::Change>& changes) {
    ready_.clear();
    ready_.reserve(changes.size());
    // The text of the last batch's second stays the first of this one's.
    if (!times_.empty()) {
        std::string last = std::move(times_.back());
        times_.clear();
        times_.push_back(std::move(last));
    }
    const RowTexts& texts = recorder_.texts();
    for (const watch::Change& c : changes) {
        const LocalDateTime now = recorder_.now();
        ready_.push_back(makeRow(c, now, timeText(now), texts));
    }
}

void WatchRecorder::RecordChanges(const std::vector<watch::Change>& changes) {
    if (ready_.size() != changes.size() || (!changes.empty() && ready_.front().change != &changes.front())) {
        PrepareChanges(changes);  // a batch that was not prepared on the wait thread
    }
    try {
        recorder_.RecordRows(rows_, ready_);
    } catch (const Error& e) {
        // The rows are in the list; only their daily log lines are missing. Keep watching and say so rather
        // than ending the watch without a word.
        if (hooks_.onError) {
            hooks_.onError(e.what());
        }
    }
    ready_.clear();
    if (hooks_.noticeRecorded) {
        for (const watch::Change& c : changes) {
            if (c.isNotice()) {
                hooks_.noticeRecorded(c, noticeWords(c));
            }
        }
    }
}

std::string WatchRecorder::watchEndedText(const std::string& why) {
    return utf8ToAnsi("监视已中止, 停止后再开始即可恢复: ") + why;
}

void WatchRecorder::WatchEnded(const std::string& why) noexcept {
    if (hooks_.watchEnded) {
        hooks_.watchEnded(why);
    } else if (hooks_.onError) {
        hooks_.onError(watchEndedText(why));
    }
}

void WatchRecorder::PollingInterval(std::size_t folders, unsigned seconds) {
    if (hooks_.pollingInterval) {
        hooks_.pollingInterval(folders, seconds);
    }
}

void WatchRecorder::SetupProgress(std::size_t dirsDone, std::size_t dirsKnown) {
    if (hooks_.setupProgress) {
        hooks_.setupProgress(dirsDone, dirsKnown);
    }
}

void WatchRecorder::SnapshotProgress(std::size_t dirsDone, std::size_t dirsKnown, bool finished) {
    if (hooks_.snapshotProgress) {
        hooks_.snapshotProgress(dirsDone, dirsKnown, finished);
    }
}

bool WatchRecorder::subtreeTicked() const {
    return hooks_.subtreeTicked ? hooks_.subtreeTicked() : true;
}

void WatchRecorder::wakeMainThread() {
    if (hooks_.wakeMainThread) {
        hooks_.wakeMainThread();
    }
}

}  // namespace tarvex
