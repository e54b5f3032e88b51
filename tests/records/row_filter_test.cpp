#include "records/row_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"

namespace tarvex {
namespace {

// Texts are written here in UTF-8 and held by the store in the system code page, as recorded rows are.
std::string ansi(std::string_view utf8) {
    return utf8ToAnsi(utf8);
}

struct FilterCase {
    const char16_t* query;
    const char* text;  // UTF-8
    bool matches;
};

TEST(RowFilter, MatchesTextsWithoutRegardToCase) {
    const FilterCase cases[] = {
        {u"", "anything", true},
        {u"", "", true},
        {u"x", "", false},
        {u".docx", "报告/Report.DOCX", true},
        {u".DOCX", "report.docx", true},
        {u"RePoRt", "report.docx", true},
        {u"report.docx", "report.doc", false},
        {u"删除", "删除", true},
        {u"删", "更名为", false},
        {u"目录", "文件", false},
        {u"报告", "项目/报告 2024.xlsx", true},
        {u"ДОМ", "дом.txt", true},        // Cyrillic
        {u"σοφία", "ΣΟΦΊΑ", false},       // a letter with a mark is a letter of its own
        {u"ΑΛΦΑ", "alpha-αλφα", true},    // Greek
        {u"ＡＢＣ", "ａｂｃ.txt", true},  // full-width Latin, as Chinese input methods type it
        {u"?", "a?b", true},
        {u"*", "a?b", false},
        {u"a.b", "aXb", false},  // no pattern characters: a full stop is a full stop
        {u"2024-1-5 9:03", "2024-1-5 9:03:07", true},
        {u"bb", "abab", false},
        {u"aab", "aaab", true},  // a partial match that fails gives way to the one after it
        {u"😀", "smile 😀.png", true},
    };
    for (const FilterCase& c : cases) {
        const RowFilter filter{std::u16string_view(c.query)};
        EXPECT_EQ(filter.matchesText(ansi(c.text)), c.matches)
            << "query \"" << ansiToUtf8(wideToAnsi(c.query)) << "\" in \"" << c.text << "\"";
    }
}

TEST(RowFilter, ARowMatchesOnAnyTextButNeverAcrossTwo) {
    RowStore rows;
    rows.appendRow(0, ansi("2024-1-5 9:03:07"), ansi("文件"), ansi("新建"), "src/Main.cpp");
    rows.appendRow(1, ansi("2024-1-5 9:03:08"), ansi("目录"), ansi("删除"), "build");
    rows.appendRow(-1, "", "", "", "");
    const struct {
        const char16_t* query;
        std::vector<std::uint32_t> rows;
    } cases[] = {
        {u"", {0, 1, 2}},   {u"9:03", {0, 1}}, {u"文件", {0}}, {u"删除", {1}},
        {u"main.CPP", {0}}, {u"件新", {}},  // the end of the kind and the start of the action
        {u"07文", {}},                      // the end of the time and the start of the kind
        {u"build", {1}},
    };
    for (const auto& c : cases) {
        const RowFilter filter{std::u16string_view(c.query)};
        std::vector<std::uint32_t> found;
        filter.collect(rows, 0, rows.size(), found);
        EXPECT_EQ(found, c.rows) << ansiToUtf8(wideToAnsi(c.query));
    }
}

TEST(RowFilter, ALongerQueryNarrowsTheShorterAndCollectsAmongItsRows) {
    EXPECT_TRUE(RowFilter(u"abc").narrows(RowFilter(u"B")));
    EXPECT_TRUE(RowFilter(u"删除").narrows(RowFilter(u"")));
    EXPECT_FALSE(RowFilter(u"ab").narrows(RowFilter(u"abc")));
    EXPECT_FALSE(RowFilter(u"ac").narrows(RowFilter(u"b")));

    RowStore rows;
    for (const char* name : {"a.txt", "ab.txt", "abc.txt", "b.txt", "ABC.log"}) {
        rows.appendRow(0, "t", "k", "x", name);
    }
    std::vector<std::uint32_t> wide;
    RowFilter(u"ab").collect(rows, 0, rows.size(), wide);
    EXPECT_EQ(wide, (std::vector<std::uint32_t>{1, 2, 4}));
    std::vector<std::uint32_t> narrow;
    RowFilter(u"abc.").collectAmong(rows, wide.data(), wide.size(), narrow);
    EXPECT_EQ(narrow, (std::vector<std::uint32_t>{2, 4}));
}

TEST(RowFilter, LongQueriesAreMatchedWhole) {
    // Beyond what the quick automaton covers the rest is compared as well.
    const std::string name(100, 'a');
    const std::u16string query(80, u'A');
    EXPECT_TRUE(RowFilter(query).matchesText(name));
    EXPECT_FALSE(RowFilter(query + u"b").matchesText(name));
    EXPECT_TRUE(RowFilter(query + u"B").matchesText(name + "b"));
}

TEST(RowFilter, InADoubleByteCodePageAMatchStartsAtACharacter) {
    if (wideToAnsi(u"中").size() != 2) {
        GTEST_SKIP() << "the system code page " << systemCodePageName() << " is not a double-byte one";
    }
    // In GBK the second byte of a character may be an ASCII letter: 0x81 0x61 is one character.
    const std::string text =
        "\x81\x61"
        "b";
    EXPECT_FALSE(RowFilter(u"ab").matchesText(text));
    EXPECT_TRUE(RowFilter(u"B").matchesText(text));
    EXPECT_TRUE(RowFilter(ansiToWide("\x81\x61")).matchesText(text));
    EXPECT_TRUE(
        RowFilter(u"a").matchesText("\x81\x61"
                                    "a"));
}

TEST(RowFilter, FoldsTheCasesOfTheAlphabetsItNames) {
    const std::pair<char16_t, char16_t> pairs[] = {
        {u'A', u'a'}, {u'Z', u'z'}, {u'À', u'à'}, {u'Þ', u'þ'}, {u'Ÿ', u'ÿ'}, {u'Ā', u'ā'}, {u'Ł', u'ł'},
        {u'Ŋ', u'ŋ'}, {u'Ž', u'ž'}, {u'Α', u'α'}, {u'Ω', u'ω'}, {u'Ѐ', u'ѐ'}, {u'Я', u'я'}, {u'Ａ', u'ａ'},
    };
    for (const auto& [upper, lower] : pairs) {
        EXPECT_EQ(foldCase(upper), lower) << int(upper);
        EXPECT_EQ(foldCase(lower), lower) << int(lower);
        EXPECT_EQ(otherCase(lower), upper) << int(lower);
    }
    for (char16_t same : {u'×', u'÷', u'1', u'中', u'ς'}) {
        EXPECT_EQ(foldCase(same), same);
        EXPECT_EQ(otherCase(same), same);
    }
}

}  // namespace
}  // namespace tarvex
