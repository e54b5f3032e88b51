#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/codepage.h"
#include "records/event_recorder.h"
#include "records/event_recorder_watch.h"
#include "records/log_file.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

// Runs the test body under a Western 8-bit locale compiled into a temp folder, and puts the C locale back.
class WesternLocale : public ::testing::Test {
protected:
    testing::TempDir tmp;

    void SetUp() override {
        const std::filesystem::path locales = tmp.path() / "locale";
        const std::string make = "localedef -i en_US -f ISO-8859-1 '" +
                                 (locales / "en_US.ISO-8859-1").string() + "' >/dev/null 2>&1";
        std::filesystem::create_directories(locales);
        if (std::system(make.c_str()) != 0) {
            GTEST_SKIP() << "no locale sources to build a Western locale from (Debian package locales)";
        }
        ::setenv("LOCPATH", locales.c_str(), 1);
        if (std::setlocale(LC_ALL, "en_US.ISO-8859-1") == nullptr) {
            ::unsetenv("LOCPATH");
            GTEST_SKIP() << "the Western locale cannot be loaded";
        }
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
};

// The kind and action texts have no characters in a Western code set; turned into "?" they would add
// separators to every log line, which then reads back with its fields shifted.
TEST_F(WesternLocale, LogLinesReadBackWholeWhereTheCodeSetLacksTheChineseTexts) {
    ASSERT_EQ(systemCodePageName(), "ISO-8859-1");
    std::filesystem::create_directories(tmp.path() / "w");
    EventRecorder recorder({tmp.str() + "/app/", tmp.str() + "/w", true, false});
    recorder.setTimeText([](const LocalDateTime&) { return std::string("T"); });
    RowStore rows;
    WatchRecorder host(recorder, rows, {});
    host.RecordChanges({{watch::kActionRenamedNewName, "caf\xE9.txt", true}});

    RowStore back;
    openLogFile(recorder.dailyLogFileName(), back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.stateIndex(0), 4);
    EXPECT_EQ(back.text(0, kTimeText), "T");
    EXPECT_EQ(back.text(0, kKindText), rows.text(0, kKindText));
    EXPECT_EQ(back.text(0, kKindText), "\xC4\xBF\xC2\xBC");            // 目录 in code page 936
    EXPECT_EQ(back.text(0, kActionText), "\xB8\xFC\xC3\xFB\xCE\xAA");  // 更名为
    EXPECT_EQ(back.text(0, kNameText), "caf\xE9.txt");
}

}  // namespace
}  // namespace tarvex
