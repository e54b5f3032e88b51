#include "records/log_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/os_error.h"
#include "records/c_file.h"
#include "records/fixed_texts.h"
#include "records/log_line.h"

namespace tarvex {

namespace {

constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

[[noreturn]] void throwLastInOutError() {
    throw InOutError(inOutCodeFromSystem(lastSystemError()));
}

void writeAll(std::FILE* f, const std::string& bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        throwLastInOutError();
    }
}

// Logs written on a Chinese Windows system hold code page 936 text. Where this system's code page is another
// one that has the same characters (UTF-8 on Linux, say), such a line, told by its kind field, is read in
// this system's code page, so its names and texts show as written. Nothing else is touched: a line whose
// conversion would lose characters is read as it stands.
class ChineseLines {
public:
    ChineseLines() : active_(utf8ToAnsi(kFileText.utf8) != kFileText.gbk) {}

    std::optional<std::string> convert(std::string_view line) const {
        if (!active_) {
            return std::nullopt;
        }
        const std::size_t first = line.find('?');
        const std::size_t second = first == std::string_view::npos ? first : line.find('?', first + 1);
        if (second == std::string_view::npos) {
            return std::nullopt;
        }
        // Both kind texts are four bytes long; the action's separator follows.
        const std::size_t end = second + 1 + kFileText.gbk.size();
        const std::string_view kind = line.substr(second + 1, kFileText.gbk.size());
        if ((kind != kFileText.gbk && kind != kDirectoryText.gbk) || end >= line.size() || line[end] != '?') {
            return std::nullopt;
        }
        std::string converted = wideToAnsi(codePageToWide(line, "GBK"));
        if (std::count(converted.begin(), converted.end(), '?') !=
            std::count(line.begin(), line.end(), '?')) {
            return std::nullopt;
        }
        return converted;
    }

private:
    bool active_;
};

}  // namespace

void saveLogFile(const std::string& path, const RowStore& rows) {
    CFile file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw InOutError(creationErrorCode(lastSystemError()));
    }
    // Lines go out in chunks: a failing write leaves the lines before it in the file.
    std::string chunk;
    chunk.reserve(kWriteChunk + 4096);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        appendLogLine(chunk, rows.stateIndex(i), rows.text(i, kTimeText), rows.text(i, kKindText),
                      rows.text(i, kActionText), rows.text(i, kNameText));
        if (chunk.size() >= kWriteChunk) {
            writeAll(file.get(), chunk);
            chunk.clear();
        }
    }
    writeAll(file.get(), chunk);
    if (const int error = closeChecked(file); error != 0) {
        throw InOutError(inOutCodeFromSystem(error));
    }
}

void openLogFile(const std::string& path, RowSink& rows) {
    std::string text;
    {
        CFile file(std::fopen(path.c_str(), "rb"));
        if (!file) {
            throw FileOpenError(path, lastSystemError());
        }
#ifndef _WIN32
        // A folder opens for reading here (Windows refuses it), and its size would be nonsense.
        struct stat info {};
        if (::fstat(::fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
            throw FileOpenError(path, EISDIR);
        }
#endif
        // The whole file at once; the size is only a hint, the read goes on to the real end.
        if (std::fseek(file.get(), 0, SEEK_END) == 0) {
            const long size = std::ftell(file.get());
            if (size > 0) {
                text.reserve(static_cast<std::size_t>(size) + 1);
            }
            std::rewind(file.get());
        }
        char buffer[65536];
        for (;;) {
            const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
            text.append(buffer, n);
            if (n < sizeof buffer) {
                if (std::ferror(file.get())) {
                    throwLastInOutError();
                }
                break;
            }
        }
    }
    // A zero byte ends the text.
    if (const void* zero = std::memchr(text.data(), '\0', text.size())) {
        text.resize(static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
    }
    const std::string_view all(text);
    const ChineseLines chinese;
    std::size_t pos = 0;
    while (pos < all.size()) {
        // The text holds no zero byte and std::string ends with one, so strpbrk stops at the text's end.
        const char* found = std::strpbrk(text.c_str() + pos, "\r\n");
        const std::size_t end = found ? static_cast<std::size_t>(found - text.c_str()) : all.size();
        const std::string_view line = all.substr(pos, end - pos);
        if (end < all.size() && all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') {
            pos = end + 2;
        } else {
            pos = end + 1;
        }
        // An empty line (a blank line, or two line breaks at the end) holds no row and is passed over.
        if (!line.empty()) {
            const std::optional<std::string> converted = chinese.convert(line);
            parseLogLine(converted ? std::string_view(*converted) : line, rows);
        }
    }
}

}  // namespace tarvex
