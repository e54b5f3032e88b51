#include "records/log_file.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "records/c_file.h"
#include "records/fixed_texts.h"
#include "records/log_file_reader.h"
#include "records/log_line.h"

namespace tarvex {

namespace {

constexpr std::size_t kWriteChunk = std::size_t{1} << 20;
constexpr std::size_t kReadChunk = std::size_t{1} << 16;

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Logs written on a Chinese Windows system hold code page 936 text. Where this system's code page is another
// one that has the same characters (UTF-8 on Linux, say), such a line, told by its kind field, is read in
// this system's code page, field by field: a field that is valid code page 936 text whose characters this
// code page has is converted, any other is kept byte for byte (a name written on another system, say). A
// converted line then no longer looks Chinese, so Save and a second Open give the very same rows.
class ChineseLines {
public:
    ChineseLines() : active_(utf8ToAnsi(kFileText.utf8) != kFileText.gbk) {}

    void append(std::string_view line, RowSink& rows) {
        LogLineFields f = cutLogLine(line);
        const std::string_view kind = f.texts[kKindText];
        if (active_ && (kind == kFileText.gbk || kind == kDirectoryText.gbk)) {
            for (int i = 0; i < 4; ++i) {
                if (convert(f.texts[i], converted_[i])) {
                    f.texts[i] = converted_[i];
                }
            }
        }
        rows.appendRow(f.stateIndex, f.texts[kTimeText], f.texts[kKindText], f.texts[kActionText],
                       f.texts[kNameText]);
    }

private:
    static bool convert(std::string_view field, std::string& out) {
        if (isAscii(field)) {
            return false;  // the same bytes in both code pages
        }
        const std::u16string wide = codePageToWide(field, "GBK");
        if (wideToCodePage(wide, "GBK") != field) {
            return false;  // not code page 936 text
        }
        out = wideToAnsi(wide);
        return ansiToWide(out) == wide;  // otherwise this code page lacks some of its characters
    }

    bool active_;
    std::string converted_[4];
};

// Cuts the text into lines as it arrives piece by piece: a line ends at CR LF, a lone CR or a lone LF (a CR
// at the end of one piece and an LF at the start of the next are one line end); a zero byte ends the text.
class LineSplitter {
public:
    explicit LineSplitter(RowSink& rows) : rows_(rows) {}

    // Takes the next piece, which is followed in memory by a zero byte; false once a zero byte within it has
    // ended the text.
    bool take(std::string_view piece) {
        bool ended = false;
        if (const void* zero = std::memchr(piece.data(), '\0', piece.size())) {
            piece = piece.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - piece.data()));
            ended = true;
        }
        std::size_t pos = 0;
        if (lfPending_ && !piece.empty()) {
            pos = piece[0] == '\n' ? 1 : 0;
            lfPending_ = false;
        }
        while (pos < piece.size()) {
            // The piece holds no zero byte and one follows it, so strpbrk stops at its end at the latest.
            const char* found = std::strpbrk(piece.data() + pos, "\r\n");
            const std::size_t end =
                found != nullptr ? static_cast<std::size_t>(found - piece.data()) : piece.size();
            if (end == piece.size()) {
                if (piece.size() - pos > RowStore::kMaxLineBytes - partial_.size()) {
                    throw TextTooLongError(partial_.size() + (piece.size() - pos));
                }
                partial_.append(piece.substr(pos));
                break;
            }
            if (partial_.empty()) {
                line(piece.substr(pos, end - pos));
            } else {
                partial_.append(piece.substr(pos, end - pos));
                line(partial_);
                partial_.clear();
            }
            if (piece[end] == '\n') {
                pos = end + 1;
            } else if (end + 1 < piece.size()) {
                pos = end + (piece[end + 1] == '\n' ? 2 : 1);
            } else {
                pos = end + 1;
                lfPending_ = true;
            }
        }
        return !ended;
    }

    // The last line, when the text does not end with a line break.
    void finish() {
        if (!partial_.empty()) {
            line(partial_);
            partial_.clear();
        }
    }

private:
    // An empty line (a blank line, or two line breaks at the end) holds no row and is passed over.
    void line(std::string_view text) {
        if (!text.empty()) {
            chinese_.append(text, rows_);
        }
    }

    RowSink& rows_;
    ChineseLines chinese_;
    std::string partial_;  // a line begun in an earlier piece
    bool lfPending_ = false;
};

}  // namespace

void saveLogFile(const std::string& path, const RowStore& rows) {
    // The old file stays whole until the new one is complete: a full disk half-way loses nothing.
    AtomicFileWriter file;
    if (const int error = file.open(path); error != 0) {
        throw InOutError(creationErrorCode(error), path);
    }
    const auto write = [&file, &path](const std::string& bytes) {
        if (const int error = file.write(bytes); error != 0) {
            throw InOutError(inOutCodeFromSystem(error), path);
        }
    };
    std::string chunk;
    chunk.reserve(kWriteChunk + 4096);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        appendLogLine(chunk, rows.stateIndex(i), rows.text(i, kTimeText), rows.text(i, kKindText),
                      rows.text(i, kActionText), rows.text(i, kNameText));
        if (chunk.size() >= kWriteChunk) {
            write(chunk);
            chunk.clear();
        }
    }
    write(chunk);
    if (const int error = file.commit(); error != 0) {
        throw InOutError(inOutCodeFromSystem(error), path);
    }
}

void openLogFile(const std::string& path, RowSink& rows) {
    LogFileReader file(path);
    LineSplitter lines(rows);
    std::string buffer(kReadChunk + 1, '\0');
    for (;;) {
        const std::size_t n = file.read(buffer.data(), kReadChunk);
        buffer[n] = '\0';
        if (n == 0 || !lines.take(std::string_view(buffer.data(), n))) {
            break;
        }
    }
    lines.finish();
}

}  // namespace tarvex
