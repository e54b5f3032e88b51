#include "records/json_lines.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace tarvex {
namespace {

using watch::Change;

LocalDateTime at(int offsetMinutes) {
    return {2026, 12, 12, 22, 50, 1, 7, offsetMinutes};
}

// Where a name's bytes are UTF-8 as the system gives them: Windows always, Linux under a UTF-8 locale.
bool namesAreUtf8() {
#ifdef _WIN32
    return true;
#else
    return systemCodePageName() == "UTF-8";
#endif
}

std::string line(const Change& change, int offsetMinutes = 0, const watch::Maker* maker = nullptr) {
    static const RowTexts texts;
    return formatJsonLine(makeRow(change, at(offsetMinutes), "T", texts), maker);
}

TEST(JsonLines, RowsAsOneObjectPerLine) {
    Change lost{watch::kActionChangesLost, "w", true, watch::LossReason::kOverflow};
    lost.lost = 1234;
    const struct {
        const char* what;
        Change change;
        int offset;
        std::string line;
    } cases[] = {
        {"a file made",
         {watch::kActionAdded, "a.txt", false},
         480,
         R"j({"time":"2026-12-12T22:50:01.007+08:00","kind":"file","action":"added","kind_text":"文件",)j"
         R"j("action_text":"新建","name":"a.txt"})j"
         "\n"},
        {"quotes, backslashes, Chinese; an offset west of UTC",
         {watch::kActionRenamedNewName, "报告 \"终稿\"\\v2.txt", false},
         -330,
         R"j({"time":"2026-12-12T22:50:01.007-05:30","kind":"file","action":"renamed_to","kind_text":"文件",)j"
         R"j("action_text":"更名为","name":"报告 \"终稿\"\\v2.txt"})j"
         "\n"},
        {"control characters",
         {watch::kActionRemoved, "a\x01\tb", true},
         0,
         R"j({"time":"2026-12-12T22:50:01.007+00:00","kind":"directory","action":"deleted","kind_text":"目录",)j"
         R"j("action_text":"删除","name":"a\u0001\u0009b"})j"
         "\n"},
        {"CR and LF: shown as the daily log shows them, with the bytes",
         {watch::kActionModified, "a\rb\n", false},
         0,
         R"j({"time":"2026-12-12T22:50:01.007+00:00","kind":"file","action":"modified","kind_text":"文件",)j"
         R"j("action_text":"修改","name":"a?b?","name_base64":"YQ1iCg=="})j"
         "\n"},
        {"a loss row with its count", lost, 60,
         R"j({"time":"2026-12-12T22:50:01.007+01:00","kind":"directory","action":"changes_lost",)j"
         R"j("kind_text":"目录","action_text":"遗漏变化","name":"w (系统的变化队列溢出, 丢失 1234 个变化)",)j"
         R"j("reason":"overflow","count":1234})j"
         "\n"},
        {"a loss row without a count",
         {watch::kActionChangesLost, "", true, watch::LossReason::kRootGone},
         60,
         R"j({"time":"2026-12-12T22:50:01.007+01:00","kind":"directory","action":"changes_lost",)j"
         R"j("kind_text":"目录","action_text":"遗漏变化","name":"(监视的目录已不存在, 等它再出现)",)j"
         R"j("reason":"root_gone"})j"
         "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line(c.change, c.offset), c.line) << c.what;
    }
    const watch::Maker maker{4711, "touch", "alice"};
    EXPECT_EQ(
        line({watch::kActionAdded, "a", false}, 0, &maker),
        R"j({"time":"2026-12-12T22:50:01.007+00:00","kind":"file","action":"added","kind_text":"文件",)j"
        R"j("action_text":"新建","name":"a","process":"touch","pid":4711,"user":"alice"})j"
        "\n");
    const watch::Maker unnamed{4711, "", ""};
    EXPECT_EQ(line({watch::kActionAdded, "a", false}, 0, &unnamed).find("pid"), std::string::npos);
}

// A Linux file name is bytes: one that is not UTF-8 is shown readable as far as it goes and kept whole.
TEST(JsonLines, ANameThatIsNotValidTextAlsoComesAsItsBytes) {
    if (!namesAreUtf8()) {
        GTEST_SKIP() << "the system code page is " << systemCodePageName();
    }
    EXPECT_NE(
        line({watch::kActionAdded, "caf\xE9-\xFF.txt", false})
            .find("\"name\":\"caf\xEF\xBF\xBD-\xEF\xBF\xBD.txt\",\"name_base64\":\"Y2Fm6S3/LnR4dA==\"}"),
        std::string::npos);
    // A directory of a loss row: its bytes, then the words.
    const std::string loss = line({watch::kActionChangesLost, "\xFF", true, watch::LossReason::kRootGone});
    EXPECT_NE(loss.find("\"name\":\"\xEF\xBF\xBD (监视的目录已不存在, 等它再出现)\",\"name_base64\":\""),
              std::string::npos)
        << loss;
    EXPECT_EQ(line({watch::kActionAdded, "ok", false}).find("name_base64"), std::string::npos);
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
        const watch::Maker maker{42, c.text, c.text};
        const std::string json = line({watch::kActionAdded, "a", false}, 0, &maker);
        EXPECT_NE(json.find("\"process\":\"" + c.json + "\",\"pid\":42,\"user\":\"" + c.json + "\"}"),
                  std::string::npos)
            << json;
    }
}

TEST(JsonLines, Base64OfEveryRemainderLength) {
    if (!namesAreUtf8()) {
        GTEST_SKIP() << "the system code page is " << systemCodePageName();
    }
    const struct {
        std::string name, base64;
    } cases[] = {
        {"\xFF", "/w=="}, {"\xFF\xFE", "//4="}, {"\xFF\xFE\xFD", "//79"}, {"a\xFF\xFE\xFD", "Yf/+/Q=="}};
    for (const auto& c : cases) {
        const std::string json = line({watch::kActionAdded, c.name, false});
        EXPECT_NE(json.find("\"name_base64\":\"" + c.base64 + "\""), std::string::npos) << json;
    }
}

}  // namespace
}  // namespace tarvex
