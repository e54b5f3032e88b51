#include "records/event_recorder_watch.h"

#include <utility>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/os_error.h"
#include "watch/loss_reason_word.h"

namespace tarvex {

namespace {

using watch::Change;
using watch::LossReason;

std::string lossText(const Change& n) {
    const std::string count = n.lost != 0 ? ", 丢失 " + std::to_string(n.lost) + " 个变化" : std::string();
    switch (n.reason) {
        case LossReason::kOverflow:
            return "系统的变化队列溢出" + count;
        case LossReason::kQueueFull:
            return "程序的变化队列已满" + count;
        case LossReason::kWatchLimit:
            return "已达系统的监视数上限, 此目录未被监视";
        case LossReason::kNoPermission:
            return "无权读取, 此目录未被监视";
        case LossReason::kReadFailed:
            return "读取变化失败";
        case LossReason::kRootGone:
            return "监视的目录已不存在, 等它再出现";
        case LossReason::kDirectoryLoop:
            return "同一目录第二次出现, 只监视一次, 不再深入";
    }
    return "变化未能送达";
}

bool sameSecond(const LocalDateTime& a, const LocalDateTime& b) {
    return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
           a.month == b.month && a.year == b.year;
}

}  // namespace

WatchRecorder::WatchRecorder(EventRecorder& recorder, RowSink& rows, Hooks hooks)
    : recorder_(recorder), rows_(rows), hooks_(std::move(hooks)) {}

std::string WatchRecorder::noticeName(const Change& notice) {
    const bool resumed = notice.action == watch::kActionWatchResumed;
    std::string text;
    if (notice.action == watch::kActionPolled) {
        text = utf8ToAnsi("此文件系统不报告别处的变化, 每 " + std::to_string(notice.intervalSeconds) +
                          " 秒比较一次");
    } else if (resumed) {
        text = utf8ToAnsi(notice.reason == LossReason::kWatchLimit ? "监视数有了空余, 此目录已被监视"
                                                                   : "目录又出现了, 重新监视");
    } else {
        text = utf8ToAnsi(lossText(notice));
    }
    if (!resumed && notice.reason == LossReason::kReadFailed && notice.systemCode != 0) {
        text += ": " + sysErrorMessage(static_cast<int>(notice.systemCode));
    }
    const std::string dir = watch::rowName(notice.name);
    return dir.empty() ? "(" + text + ")" : dir + " (" + text + ")";
}

const std::string& WatchRecorder::timeText() {
    // Changes come by thousands per second; the text changes once a second.
    const LocalDateTime now = recorder_.clock();
    lastReading_ = now;
    if (!timeTextValid_ || !sameSecond(now, timeOfText_)) {
        timeText_ = recorder_.timeText(now);
        timeOfText_ = now;
        timeTextValid_ = true;
    }
    return timeText_;
}

void WatchRecorder::PrepareChanges(const std::vector<Change>& changes) {
    ready_.clear();
    ready_.reserve(changes.size());
    for (const Change& c : changes) {
        if (c.action == watch::kActionPolled) {
            ready_.push_back(recorder_.readyPolled(noticeName(c), timeText()));
        } else if (c.isNotice()) {
            const bool resumed = c.action == watch::kActionWatchResumed;
            ready_.push_back(recorder_.readyNotice(resumed, noticeName(c), timeText()));
            if (!resumed) {
                ready_.back().reason = watch::lossReasonWord(c.reason);
                ready_.back().lost = c.lost;
            }
        } else {
            ready_.push_back(recorder_.readyRow(c.action, watch::rowName(c.name), c.isDir, timeText()));
        }
        ready_.back().at = lastReading_;
    }
}

void WatchRecorder::RecordChanges(const std::vector<Change>& changes) {
    if (ready_.size() != changes.size()) {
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
}

void WatchRecorder::WatchEnded(const std::string& why) noexcept {
    if (hooks_.watchEnded) {
        hooks_.watchEnded(why);
    } else if (hooks_.onError) {
        hooks_.onError(utf8ToAnsi("监视已中止, 停止后再开始即可恢复: ") + why);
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
