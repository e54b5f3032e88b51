#include "records/json_lines.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace tarvex {
namespace {

LocalDateTime at(int offsetMinutes) {
    return {2026, 12, 12, 22, 50, 1, 7, offsetMinutes};
}

bool systemIsUtf8() {
    return ansiToWide("\xC3\xA9") == u"\u00E9";
}

TEST(JsonLines, RowsAsOneObjectPerLine) {
    const std::string ansiName = utf8ToAnsi("报告 \"终稿\"\\v2.txt");
    const std::string control = "a\x01\tb";
    const struct {
        const char* what;
        JsonRow row;
        std::string line;
    } cases[] = {
        {"a file made",
         {at(480), false, "added", "文件", "新建", "a.txt", {}, 0},
         R"j({"time":"2026-12-12T22:50:01.007+08:00","kind":"file","action":"added","kind_text":"文件",)j"
         R"j("action_text":"新建","name":"a.txt"})j"
         "\n"},
        {"quotes, backslashes, Chinese; an offset west of UTC",
         {at(-330), false, "renamed_to", "文件", "更名为", ansiName, {}, 0},
         R"j({"time":"2026-12-12T22:50:01.007-05:30","kind":"file","action":"renamed_to","kind_text":"文件",)j"
         R"j("action_text":"更名为","name":"报告 \"终稿\"\\v2.txt"})j"
         "\n"},
        {"control characters",
         {at(0), true, "deleted", "目录", "删除", control, {}, 0},
         R"j({"time":"2026-12-12T22:50:01.007+00:00","kind":"directory","action":"deleted","kind_text":"目录",)j"
         R"j("action_text":"删除","name":"a\u0001\u0009b"})j"
         "\n"},
        {"a loss row with its count",
         {at(60), true, "changes_lost", "目录", "遗漏变化", "/w (overflow)", "overflow", 1234},
         R"j({"time":"2026-12-12T22:50:01.007+01:00","kind":"directory","action":"changes_lost",)j"
         R"j("kind_text":"目录","action_text":"遗漏变化","name":"/w (overflow)","reason":"overflow","count":1234})j"
         "\n"},
        {"a loss row without a count",
         {at(60), true, "changes_lost", "目录", "遗漏变化", "", "root_gone", 0},
         R"j({"time":"2026-12-12T22:50:01.007+01:00","kind":"directory","action":"changes_lost",)j"
         R"j("kind_text":"目录","action_text":"遗漏变化","name":"","reason":"root_gone"})j"
         "\n"},
        {"a row with its maker",
         {at(0), false, "added", "文件", "新建", "a", {}, 0, "touch", 4711, "alice"},
         R"j({"time":"2026-12-12T22:50:01.007+00:00","kind":"file","action":"added","kind_text":"文件",)j"
         R"j("action_text":"新建","name":"a","process":"touch","pid":4711,"user":"alice"})j"
         "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatJsonLine(c.row), c.line) << c.what;
    }
}

// A Linux file name is bytes: one that is not UTF-8 is shown readable as far as it goes and kept whole.
TEST(JsonLines, ANameThatIsNotValidTextAlsoComesAsItsBytes) {
    if (!systemIsUtf8()) {
        GTEST_SKIP() << "the system code page is " << systemCodePageName();
    }
    JsonRow row{at(0), false, "added", "文件", "新建", "caf\xE9-\xFF.txt", {}, 0};
    const std::string line = formatJsonLine(row);
    EXPECT_NE(
        line.find("\"name\":\"caf\xEF\xBF\xBD-\xEF\xBF\xBD.txt\",\"name_base64\":\"Y2Fm6S3/LnR4dA==\"}"),
        std::string::npos)
        << line;
    row.name = "ok";
    EXPECT_EQ(formatJsonLine(row).find("name_base64"), std::string::npos);
}

// A program's name (/proc/<pid>/comm) and a user name are bytes too: the line stays valid JSON, each byte
// that is not part of a UTF-8 character shown as U+FFFD; whole characters, also four-byte ones, pass
// unchanged.
TEST(JsonLines, AMakerThatIsNotValidTextStaysValidJson) {
    const struct {
        std::string text, json;
    } cases[] = {
        {"a\xFF!", "a\xEF\xBF\xBD!"},
        {"\xC3(", "\xEF\xBF\xBD("},
        {"x\xE6\x96", "x\xEF\xBF\xBD\xEF\xBF\xBD"},                                // cut short at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
        {"编辑器\xF0\x9F\x98\x80", "编辑器\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        JsonRow row{at(0), false, "added", "文件", "新建", "a", {}, 0, c.text, 42, c.text};
        const std::string line = formatJsonLine(row);
        EXPECT_NE(line.find("\"process\":\"" + c.json + "\",\"pid\":42,\"user\":\"" + c.json + "\"}"),
                  std::string::npos)
            << line;
    }
}

TEST(JsonLines, Base64OfEveryRemainderLength) {
    if (!systemIsUtf8()) {
        GTEST_SKIP() << "the system code page is " << systemCodePageName();
    }
    const struct {
        std::string name, base64;
    } cases[] = {
        {"\xFF", "/w=="}, {"\xFF\xFE", "//4="}, {"\xFF\xFE\xFD", "//79"}, {"a\xFF\xFE\xFD", "Yf/+/Q=="}};
    for (const auto& c : cases) {
        const std::string line = formatJsonLine({at(0), false, "added", "文件", "新建", c.name, {}, 0});
        EXPECT_NE(line.find("\"name_base64\":\"" + c.base64 + "\""), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace tarvex
