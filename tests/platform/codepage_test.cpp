/*
 * Checks conversion from UTF-16 text to named narrow code sets, and checks that these conversions
 * give the same results when several threads run them at once. Expected bytes are written out in
 * full, so each check compares exact output rather than a round trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"

namespace tarvex {
namespace {

TEST(CodePage, NamedNarrowCodeSets) {
    EXPECT_EQ(wideToCodePage(u"中文.txt", "GBK"), "\xD6\xD0\xCE\xC4.txt");
    // Characters the code set lacks become "?".
    EXPECT_EQ(wideToCodePage(u"a中b", "ISO-8859-1"), "a?b");
    EXPECT_EQ(wideToCodePage(u"\u00e9", "ISO-8859-1"), "\xE9");
    // An unpaired surrogate, also at the very end.
    EXPECT_EQ(wideToCodePage(std::u16string(u"a") + char16_t(0xD800) + u"b", "GBK"), "a?b");
    EXPECT_EQ(wideToCodePage(std::u16string(u"a") + char16_t(0xD800), "GBK"), "a?");
    // Long text crosses the conversion's internal buffer.
    const std::u16string longText(5000, u'中');
    // Five thousand two-byte characters give 10000 output bytes, so a slip at any buffer boundary
    // shows up as a wrong or short result.
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        expected += "\xD6\xD0";
    }
    EXPECT_EQ(wideToCodePage(longText, "GBK"), expected);
}

TEST(CodePage, ThreadsConvertAtTheSameTime) {
    const std::string systemZhong = wideToAnsi(u"中");
    std::vector<std::thread> threads;
    // Each thread counts only in its own slot, so no counter is shared between threads; the whole
    // vector is compared once every thread has joined.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures, &systemZhong] {
            for (int i = 0; i < 500; ++i) {
                if (wideToCodePage(u"中文", "GBK") != "\xD6\xD0\xCE\xC4" ||
                    wideToAnsi(u"中") != systemZhong) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tarvex
