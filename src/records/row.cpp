/*
 * Builds the rows the list and the daily log show from watch changes. RowTexts converts the fixed
 * texts into the code page once; makeRow fills a Row with views of those texts and of the caller's
 * time text, and composes the words of the watch's own rows; appendRow hands a row's state index
 * and four texts to a sink.
 */
#include "records/row.h"

#include "platform/codepage.h"
#include "platform/os_error.h"

namespace tarvex {

namespace {

using watch::Change;
using watch::LossReason;

// In the system code page where it has these characters. Elsewhere (a Western code page) each would become
// "?", the log line's separator, and every line written would read back wrongly: the code page 936 bytes are
// written instead, as the program holds them.
std::string systemText(const FixedText& text) {
    std::string converted = utf8ToAnsi(text.utf8);
    if (converted.find('?') != std::string::npos) {
        return std::string(text.gbk);
    }
    return converted;
}

std::string lossWords(const Change& n) {
    // The count is added only when changes were lost, and only the two queue reasons use it; the
    // other reasons ignore it.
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
    // Reached for a reason value outside the listed ones.
    return "变化未能送达";
}

}  // namespace

// Rows made with these texts hold views of them, so this object must outlive those rows.
RowTexts::RowTexts() : file_(systemText(kFileText)), directory_(systemText(kDirectoryText)) {
    for (int i = 0; i < kRowActionCount; ++i) {
        actions_[i] = systemText(rowActionInfo(static_cast<RowAction>(i)).text);
    }
}

std::string noticeWords(const Change& notice) {
    std::string words;
    if (notice.action == watch::kActionPolled) {
        return "此文件系统不报告别处的变化, 每 " + std::to_string(notice.intervalSeconds) + " 秒比较一次";
    }
    if (notice.action == watch::kActionWatchResumed) {
        return notice.reason == LossReason::kWatchLimit ? "监视数有了空余, 此目录已被监视"
                                                        : "目录又出现了, 重新监视";
    }
    words = lossWords(notice);
    if (notice.reason == LossReason::kReadFailed && notice.systemCode != 0) {
        words += ": " + ansiToUtf8(sysErrorMessage(static_cast<int>(notice.systemCode)));
    }
    return words;
}

Row makeRow(const Change& change, const LocalDateTime& at, std::string_view time, const RowTexts& texts) {
    Row row;
    row.change = &change;
    row.action = rowAction(change.action);
    row.at = at;
    row.time = time;
    row.actionText = texts.action(row.action);
    row.name = watch::rowName(change.name);
    if (row.notice()) {
        row.directory = true;
        row.words = noticeWords(change);
        // The words are UTF-8 and the name is in the code page, so the words are converted before
        // joining. A '?' this conversion leaves does no harm in the log, because the name is the
        // last field and its rest is read whole.
        const std::string shown = "(" + utf8ToAnsi(row.words) + ")";
        row.name = row.name.empty() ? shown : row.name + " " + shown;
    } else {
        row.directory = change.isDir;
    }
    row.kind = texts.kind(row.directory);
    return row;
}

void appendRow(RowSink& list, const Row& row) {
    list.appendRow(row.stateIndex(), row.time, row.kind, row.actionText, row.name);
}

}  // namespace tarvex
