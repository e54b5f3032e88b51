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

}  // namespace tarvex
