#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace tarvex {
namespace {

// The tests run under the C locale, whose ASCII code set counts as UTF-8.
TEST(CodePageLinux, BareLocaleCountsAsUtf8) {
    EXPECT_EQ(systemCodePageName(), "UTF-8");
    EXPECT_EQ(wideToAnsi(u"新建 a.txt"), "新建 a.txt");
    EXPECT_EQ(ansiToWide("更名为/b.txt"), u"更名为/b.txt");
    EXPECT_EQ(utf8ToAnsi("文件"), "文件");
    EXPECT_EQ(ansiToUtf8("目录"), "目录");
    EXPECT_EQ(wideToAnsi(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(ansiToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(wideToAnsi(u""), "");
}

TEST(CodePageLinux, NamedCodeSetsBeyondTheSystemsTables) {
    // A surrogate pair the code set lacks is one character, so one "?" (Windows leaves this to the system).
    EXPECT_EQ(wideToCodePage(u"x\U0001F600y", "GBK"), "x?y");
    // An unknown code set passes the text through.
    EXPECT_EQ(wideToCodePage(u"abc", "NO-SUCH-CODE-SET"), "abc");
}

// File names that are not valid UTF-8 keep their bytes from the change record to the log and back.
TEST(CodePageLinux, InvalidUtf8BytesRoundTrip) {
    const std::string cases[] = {
        "a\xFF"
        "b",                 // a byte that never starts a sequence
        "\xC3(",             // a broken two-byte sequence
        "\xC0\xAF",          // an overlong form
        "\xED\xA0\x80",      // an encoded surrogate
        "tail\xE4\xB8",      // a sequence cut off at the end
        "\xF5\x80\x80\x80",  // beyond U+10FFFF
        "\xD6\xD0\xCE\xC4",  // GBK bytes read as UTF-8
    };
    for (const std::string& bytes : cases) {
        const std::u16string wide = ansiToWide(bytes);
        for (char16_t c : wide) {
            EXPECT_FALSE(c == 0xFFFD) << bytes;
        }
        EXPECT_EQ(wideToAnsi(wide), bytes);
    }
    EXPECT_EQ(ansiToWide("a\xFF"), std::u16string(u"a") + char16_t(0xDCFF));
}

TEST(CodePageLinux, UnpairedSurrogatesOutsideTheByteRangeBecomeQuestionMarks) {
    EXPECT_EQ(wideToAnsi(std::u16string(1, char16_t(0xD83D)) + u"x"), "?x");
    EXPECT_EQ(wideToAnsi(std::u16string(1, char16_t(0xDC10))), "?");
    EXPECT_EQ(wideToAnsi(std::u16string(1, char16_t(0xDC80))), "\x80");
}

}  // namespace
}  // namespace tarvex
