#include <gtest/gtest.h>

#include <string>

#include "platform/utf8_win.h"

namespace tarvex {
namespace {

// Names as the system lists them and as the watch keeps them: both ways, outside the first plane too.
TEST(Utf8Win, RoundTrip) {
    const struct {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {L"plain.txt", "plain.txt"},
        {L"\u65B0\u5EFA a.txt", "\xE6\x96\xB0\xE5\xBB\xBA a.txt"},
        {L"sub\\\u00E9", "sub\\\xC3\xA9"},
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},  // a surrogate pair: one character of four bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide);
        std::string reused = "left over";
        wideToUtf8(c.wide, reused);
        EXPECT_EQ(reused, c.utf8);
    }
    EXPECT_EQ(wideToUtf8(std::u16string_view(u"\u4E2D")), "\xE4\xB8\xAD");
}

// What the system names but UTF-8 cannot hold, and bytes that are not UTF-8, become U+FFFD.
TEST(Utf8Win, UnpairedSurrogatesAndBadBytes) {
    EXPECT_EQ(wideToUtf8(std::wstring(L"a\xD800"
                                      L"b")),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf8ToWide("a\xFF"
                         "b"),
              L"a\xFFFD"
              L"b");
}

}  // namespace
}  // namespace tarvex
