#pragma once

#include <string_view>

namespace tarvex {

// A fixed text of the event rows: UTF-8, and the code page 936 bytes in which the program's texts are held
// (and in which a Chinese Windows system writes its logs).
struct FixedText {
    std::string_view utf8;
    std::string_view gbk;
};

// The kind texts.
inline constexpr FixedText kFileText{"文件", "\xCE\xC4\xBC\xFE"};
inline constexpr FixedText kDirectoryText{"目录", "\xC4\xBF\xC2\xBC"};

// The action texts of the watch's own rows: changes were missed (the name says where and why), and the
// watched directory is watched again after it was gone.
inline constexpr FixedText kChangesLostText{"遗漏变化", "\xD2\xC5\xC2\xA9\xB1\xE4\xBB\xAF"};
inline constexpr FixedText kWatchResumedText{"恢复监视", "\xBB\xD6\xB8\xB4\xBC\xE0\xCA\xD3"};

// The state image of those rows: a warning sign, at an ImageMsg index that a log line's one digit can hold.
inline constexpr int kNoticeStateIndex = 5;

// The row that says a folder is polled (its file system does not report other machines' changes), with a
// picture of its own: a clock.
inline constexpr FixedText kPolledText{"轮询", "\xC2\xD6\xD1\xAF"};
inline constexpr int kPolledStateIndex = 8;

}  // namespace tarvex
