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

// The watched folder of these lines, and the text JSON gives it and a separator.
#ifdef _WIN32
const std::string kRoot = "C:\\srv\\w";
const std::string kRootJson = "C:\\\\srv\\\\w";
const std::string kSeparatorJson = "\\\\";
const std::string kPathBytes = "Qzpcc3J2XHdcYQ1iCg==";  // of kRoot, "\\", "a", CR, "b", LF
#else
const std::string kRoot = "/srv/w";
const std::string kRootJson = "/srv/w";
const std::string kSeparatorJson = "/";
const std::string kPathBytes = "L3Nydi93L2ENYgo=";  // of kRoot, "/a", CR, "b", LF
#endif

std::string line(const Change& change, int offsetMinutes = 0, const watch::Maker* maker = nullptr,
                 JsonRowIds ids = {1, 0}, std::string_view root = kRoot) {
    static const RowTexts texts;
    return formatJsonLine(makeRow(change, at(offsetMinutes), "T", texts), jsonWatchPlace("build-7", root),
                          ids, maker);
}

// What every line of a row of kRoot says after its row's own fields: where it was seen, and its number.
std::string placed(const std::string& nameJson, int seq = 1) {
    return R"j(,"host":"build-7","root":")j" + kRootJson + R"j(","path":")j" + kRootJson +
           (nameJson.empty() ? "" : kSeparatorJson + nameJson) + R"j(","seq":)j" + std::to_string(seq);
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
         R"j("action_text":"新建","name":"a.txt")j" +
             placed("a.txt") + "}\n"},
        {"quotes, backslashes, Chinese; an offset west of UTC",
         {watch::kActionRenamedNewName, "报告 \"终稿\"\\v2.txt", false},
         -330,
         R"j({"time":"2026-12-12T22:50:01.007-05:30","kind":"file","action":"renamed_to","kind_text":"文件",)j"
         R"j("action_text":"更名为","name":"报告 \"终稿\"\\v2.txt")j" +
             placed(R"j(报告 \"终稿\"\\v2.txt)j") + "}\n"},
        {"control characters",
         {watch::kActionRemoved, "a\x01\tb", true},
         0,
         R"j({"time":"2026-12-12T22:50:01.007+00:00","kind":"directory","action":"deleted","kind_text":"目录",)j"
         R"j("action_text":"删除","name":"a\u0001\u0009b")j" +
             placed(R"j(a\u0001\u0009b)j") + "}\n"},
        {"CR and LF: shown as the daily log shows them, with the bytes",
         {watch::kActionModified, "a\rb\n", false},
         0,
         R"j({"time":"2026-12-12T22:50:01.007+00:00","kind":"file","action":"modified","kind_text":"文件",)j"
         R"j("action_text":"修改","name":"a?b?","name_base64":"YQ1iCg==","host":"build-7","root":")j" +
             kRootJson + R"j(","path":")j" + kRootJson + kSeparatorJson + R"j(a?b?","path_base64":")j" +
             kPathBytes + R"j(","seq":1})j" + "\n"},
        // A row of the watch's own: the folder in "name" (relative), what happened in "text".
        {"a loss row with its count", lost, 60,
         R"j({"time":"2026-12-12T22:50:01.007+01:00","kind":"directory","action":"changes_lost",)j"
         R"j("kind_text":"目录","action_text":"遗漏变化","name":"w","reason":"overflow","count":1234,)j"
         R"j("text":"系统的变化队列溢出, 丢失 1234 个变化")j" +
             placed("w") + "}\n"},
        {"a loss row of the watched folder, without a count",
         {watch::kActionChangesLost, "", true, watch::LossReason::kRootGone},
         60,
         R"j({"time":"2026-12-12T22:50:01.007+01:00","kind":"directory","action":"changes_lost",)j"
         R"j("kind_text":"目录","action_text":"遗漏变化","name":"","reason":"root_gone",)j"
         R"j("text":"监视的目录已不存在, 等它再出现")j" +
             placed("") + "}\n"},
        {"watching resumed",
         {watch::kActionWatchResumed, "sub", true, watch::LossReason::kWatchLimit},
         0,
         R"j({"time":"2026-12-12T22:50:01.007+00:00","kind":"directory","action":"watch_resumed",)j"
         R"j("kind_text":"目录","action_text":"恢复监视","name":"sub","text":"监视数有了空余, 此目录已被监视")j" +
             placed("sub") + "}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line(c.change, c.offset), c.line) << c.what;
    }
    // The halves of a rename share their number; a maker comes last.
    const watch::Maker maker{4711, "touch", "alice"};
    EXPECT_EQ(line({watch::kActionRenamedOldName, "a", false}, 0, &maker, {12, 3}),
              R"j({"time":"2026-12-12T22:50:01.007+00:00","kind":"file","action":"renamed_from",)j"
              R"j("kind_text":"文件","action_text":"更名","name":"a")j" +
                  placed("a", 12) + R"j(,"rename_id":3,"process":"touch","pid":4711,"user":"alice"})j" +
                  "\n");
    const watch::Maker unnamed{4711, "", ""};
    EXPECT_EQ(line({watch::kActionAdded, "a", false}, 0, &unnamed).find("pid"), std::string::npos);
}

// A Linux file name is bytes: one that is not UTF-8 is shown readable as far as it goes and kept whole.
TEST(JsonLines, ANameThatIsNotValidTextAlsoComesAsItsBytes) {
    if (!namesAreUtf8()) {
        GTEST_SKIP() << "the system code page is " << systemCodePageName();
    }
    EXPECT_NE(line({watch::kActionAdded, "caf\xE9-\xFF.txt", false})
                  .find("\"name\":\"caf\xEF\xBF\xBD-\xEF\xBF\xBD.txt\",\"name_base64\":\"Y2Fm6S3/"
                        "LnR4dA==\",\"host\""),
              std::string::npos);
#ifndef _WIN32
    // The full path likewise, from the watched folder's bytes and the name's (a Linux path: bytes too).
    EXPECT_NE(line({watch::kActionAdded, "caf\xE9-\xFF.txt", false})
                  .find(",\"path_base64\":\"L3Nydi93L2NhZukt/y50eHQ=\",\"seq\":1}"),
              std::string::npos);
#endif
    // The folder of a loss row: its bytes, and the words apart.
    const std::string loss = line({watch::kActionChangesLost, "\xFF", true, watch::LossReason::kRootGone});
    EXPECT_NE(
        loss.find(
            "\"name\":\"\xEF\xBF\xBD\",\"name_base64\":\"/w==\",\"reason\":\"root_gone\",\"text\":\"监视的"),
        std::string::npos)
        << loss;
#ifndef _WIN32
    EXPECT_NE(loss.find("\"path_base64\":\"L3Nydi93L/8=\""), std::string::npos) << loss;
    // A watched folder that is not text: every row's path comes as bytes too, also a plain name's.
    const std::string odd = line({watch::kActionAdded, "a", false}, 0, nullptr, {1, 0}, "/srv/\xFF");
    EXPECT_NE(odd.find("\"name\":\"a\",\"host\":\"build-7\",\"root\":\"/srv/\xEF\xBF\xBD\","
                       "\"path\":\"/srv/\xEF\xBF\xBD/a\",\"path_base64\":\"L3Nydi//L2E=\",\"seq\":1}"),
              std::string::npos)
        << odd;
#endif
    const std::string ok = line({watch::kActionAdded, "ok", false});
    EXPECT_EQ(ok.find("name_base64"), std::string::npos) << ok;
    EXPECT_EQ(ok.find("path_base64"), std::string::npos) << ok;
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

// The watched folder as log stores group it: one text for one folder, whatever separator its text ends with.
TEST(JsonLines, TheRootAndTheFullPath) {
#ifdef _WIN32
    const struct {
        std::string root, name, json;
    } cases[] = {
        {"C:\\srv\\w\\", "a", R"j("root":"C:\\srv\\w","path":"C:\\srv\\w\\a")j"},
        {"C:\\", "a", R"j("root":"C:\\","path":"C:\\a")j"},
        {"C:\\", "", R"j("root":"C:\\","path":"C:\\")j"},
        {"\\\\nas\\share", "d\\e", R"j("root":"\\\\nas\\share","path":"\\\\nas\\share\\d\\e")j"},
    };
#else
    const struct {
        std::string root, name, json;
    } cases[] = {
        {"/srv/w//", "a", R"j("root":"/srv/w","path":"/srv/w/a")j"},
        {"/", "a", R"j("root":"/","path":"/a")j"},
        {"/", "", R"j("root":"/","path":"/")j"},
        {"/srv/w", "d/e", R"j("root":"/srv/w","path":"/srv/w/d/e")j"},
    };
#endif
    for (const auto& c : cases) {
        const std::string json = line({watch::kActionChangesLost, c.name, true, watch::LossReason::kOverflow},
                                      0, nullptr, {1, 0}, c.root);
        EXPECT_NE(json.find(c.json), std::string::npos) << json;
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
