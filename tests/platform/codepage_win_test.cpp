#include <gtest/gtest.h>

#include <windows.h>

#include "platform/codepage.h"

namespace tarvex {
namespace {

TEST(CodePageWin, NumberedCodePages) {
    EXPECT_EQ(wideToCodePage(u"中文", "936"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(wideToCodePage(u"更名为 sub\\b.txt", "936"), "\xB8\xFC\xC3\xFB\xCE\xAA sub\\b.txt");
    // A character the code page lacks becomes its default character.
    EXPECT_EQ(wideToCodePage(u"a\u0E01b", "936"), "a?b");
    EXPECT_EQ(wideToCodePage(u"\u00e9", "1252"), "\xE9");
    EXPECT_EQ(wideToCodePage(u"中", "65001"), "\xE4\xB8\xAD");
    // The iconv names that callers use on Linux name the same tables.
    EXPECT_EQ(wideToCodePage(u"中文", "GBK"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(wideToCodePage(u"", "936"), "");
}

// The tests run on a Chinese system (ANSI code page 936); other code pages check what survives a round trip.
TEST(CodePageWin, SystemCodePage) {
    EXPECT_EQ(systemCodePageName(), std::to_string(::GetACP()));
    const std::u16string texts[] = {u"新建 a.txt", u"目录\\更名为.log", u"plain"};
    for (const std::u16string& text : texts) {
        EXPECT_EQ(wideToAnsi(text), wideToCodePage(text, systemCodePageName()));
        if (::GetACP() == 936) {
            EXPECT_EQ(ansiToWide(wideToAnsi(text)), text);
        }
    }
    if (::GetACP() == 936) {
        EXPECT_EQ(utf8ToAnsi("文件"), "\xCE\xC4\xBC\xFE");
        EXPECT_EQ(ansiToUtf8("\xC4\xBF\xC2\xBC"), "目录");
    }
    EXPECT_EQ(utf8ToAnsi("abc?1"), "abc?1");
    EXPECT_EQ(ansiToUtf8(""), "");
}

}  // namespace
}  // namespace tarvex
