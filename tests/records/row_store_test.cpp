#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <random>

#include <string>
#include <vector>

#include "records/row_store.h"

namespace tarvex {
namespace {

std::vector<std::string> column(const RowStore& rows, int c) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out.emplace_back(rows.text(i, c));
    }
    return out;
}

#if !defined(_WIN32) && SIZE_MAX > 0xFFFFFFFF
// Lengths are kept in 32 bits: a text of 4 GiB is refused, never cut. The text is a reserved, never touched
// mapping, so the test costs no memory.
TEST(RowStore, ATextOverFourGigabytesIsRefusedWhole) {
    const std::size_t size = (std::size_t{1} << 32) + 1;
    void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(text, MAP_FAILED);
    RowStore rows;
    rows.appendRow(0, "t", "k", "a", "before");
    try {
        rows.appendRow(1, "t", "k", "a", std::string_view(static_cast<const char*>(text), size));
        ADD_FAILURE() << "a 4 GiB name was taken";
    } catch (const TextTooLongError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "A text of 4294967297 bytes is longer than the list can hold (4294967295 bytes)");
    }
    ::munmap(text, size);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.text(0, kNameText), "before");
    EXPECT_EQ(rows.textBytes(), 9u);
}
#endif

TEST(RowStore, KeepsRowsWhole) {
    RowStore rows;
    rows.appendRow(0, "t", "文件", "新建", "a.txt");
    rows.appendRow(-1, "", "", "", "");
    const std::string big(3 << 20, 'x');  // larger than a text block
    rows.appendRow(4, "t2", "k", big, "n");
    for (int i = 0; i < 10000; ++i) {
        rows.appendRow(i % 5, "time", "kind", "act", "name" + std::to_string(i));
    }
    ASSERT_EQ(rows.size(), 10003u);
    EXPECT_EQ(rows.stateIndex(0), 0);
    EXPECT_EQ(rows.text(0, kKindText), "文件");
    EXPECT_EQ(rows.text(0, kNameText), "a.txt");
    EXPECT_EQ(rows.stateIndex(1), -1);
    EXPECT_EQ(rows.text(1, kTimeText), "");
    EXPECT_EQ(rows.text(2, kActionText), big);
    EXPECT_EQ(rows.text(2, kNameText), "n");
    EXPECT_EQ(rows.text(10002, kNameText), "name9999");
    EXPECT_EQ(rows.stateIndex(10002), 9999 % 5);
    EXPECT_GE(rows.memoryBytes(), rows.textBytes());
    rows.clear();
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(rows.memoryBytes(), 0u);
}

TEST(RowStore, CompareListKeys) {
    const struct {
        std::string a, b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},
        {"a.txt", "B.txt", -1},
        {"Zeta", "alpha", 1},
        {"_x", "ax", 1},  // letters fold to upper case, which sorts before "_"
        {"[", "a", 1},
        {"ab", "abc", -1},  // a prefix first
        {"", "a", 1},       // an empty key after every other
        {"a", "", -1},
        {"", "", 0},
        {"\xE6\x96\x87", "z", 1},  // bytes compare unsigned
        {"abcdefgh1", "ABCDEFGH2", -1},
    };
    for (const auto& c : cases) {
        const int r = compareListKeys(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(RowStore, SortIsStableAndDescendingIsTheExactReverse) {
    RowStore rows;
    // Names and, in the time column, the original position to see stability.
    const char* names[] = {"b", "", "A", "abcdefgh-long-2", "a", "B", "", "abcdefgh-long-1", "\xE6\x96\x87"};
    for (int i = 0; i < 9; ++i) {
        rows.appendRow(i % 5, std::to_string(i), "", "", names[i]);
    }
    rows.sortByText(kNameText, true);
    EXPECT_EQ(column(rows, kTimeText),
              (std::vector<std::string>{"2", "4", "7", "3", "0", "5", "8", "1", "6"}));
    EXPECT_EQ(rows.stateIndex(0), 2);
    rows.sortByText(kNameText, false);
    // Descending from the ascending order: equal keys keep their (ascending) order.
    EXPECT_EQ(column(rows, kTimeText),
              (std::vector<std::string>{"1", "6", "8", "0", "5", "3", "7", "2", "4"}));
    rows.sortByText(-1, true);  // the captionless column: order stays
    EXPECT_EQ(column(rows, kTimeText)[0], "1");
}

TEST(RowStore, SortAgreesWithCompareListKeysOnLongSharedStarts) {
    RowStore rows;
    const std::vector<std::string> names = {
        "build/obj/module1/Source_0000002_b",
        "BUILD/obj/module1/source_0000002_A",
        "build/obj/module1/Source_0000001",
        "",
        "build/obj/module1/Source_0000002_a",
        "build/obj/module1/Source_0000002_a_",
        "build/obj/module1",
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        rows.appendRow(0, std::to_string(i), "", "", names[i]);
    }
    rows.sortByText(kNameText, true);
    EXPECT_EQ(column(rows, kTimeText), (std::vector<std::string>{"6", "2", "1", "4", "5", "0", "3"}));
}

// Sorts in any sequence of directions and columns, the picture column too, agree with a stable sort by
// compareListKeys (or by state) of the order the rows came in (equal keys in that order, whatever the sort
// before), over rows whose texts span several blocks (one of them a block of its own), share long starts past
// the first sixteen bytes, differ only in case or length, or are empty.
TEST(RowStore, RepeatedSortsMatchAStableSortOfTheOrderBefore) {
    std::mt19937 random(7);
    const std::string starts[] = {"", "a", "A", "shared/start/of/many/names/",
                                  "SHARED/start/of/many/names/x"};
    RowStore rows;
    std::vector<std::vector<std::string>>
        expected;  // per row: the four texts (the first numbers it), its state
    for (int i = 0; i < 30000; ++i) {
        std::string name = starts[random() % 5];
        for (unsigned n = random() % 4; n > 0; --n) {
            name += "aBz_"[random() % 4];
        }
        if (i == 12345) {
            name += std::string(std::size_t{3} << 19, 'm');  // longer than a text block
        }
        const std::string kind = random() % 3 == 0 ? "" : std::string(1, "xyXY"[random() % 4]);
        const int state = static_cast<int>(random() % 11) - 1;
        rows.appendRow(state, std::to_string(i), kind, std::string(40, 'p'), name);
        expected.push_back({std::to_string(i), kind, std::string(40, 'p'), name, std::to_string(state)});
    }
    constexpr int kState = -1;  // the picture column
    const struct {
        int column;
        bool ascending;
    } steps[] = {{kNameText, true}, {kNameText, false}, {kNameText, false}, {kKindText, true}, {kState, true},
                 {kNameText, true}, {kKindText, false}, {kState, false},    {kNameText, true}};
    const auto arrival = expected;
    for (const auto& step : steps) {
        expected = arrival;
        if (step.column == kState) {
            rows.sortByState(step.ascending);
            const auto key = [](const auto& e) {
                const int state = std::stoi(e[4]);
                return state < 0 ? 100 : state;
            };
            std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
                return step.ascending ? key(a) < key(b) : key(a) > key(b);
            });
        } else {
            rows.sortByText(step.column, step.ascending);
            std::stable_sort(expected.begin(), expected.end(), [&step](const auto& a, const auto& b) {
                const int c = compareListKeys(a[static_cast<std::size_t>(step.column)],
                                              b[static_cast<std::size_t>(step.column)]);
                return step.ascending ? c < 0 : c > 0;
            });
        }
        std::vector<std::string> want;
        for (const auto& e : expected) {
            want.push_back(e[0]);
        }
        ASSERT_EQ(column(rows, kTimeText), want)
            << "column " << step.column << " ascending " << step.ascending;
    }
}

// Sorted by name and then by time, the rows of one second stand in the order they came: a rename's old name
// above its new one. The picture column sorts by state, rows without a picture last.
TEST(RowStore, EqualKeysKeepTheOrderOfArrivalWhateverTheSortBefore) {
    RowStore rows;
    rows.appendRow(0, "09:00:01", "文件", "新建", "z.txt");
    rows.appendRow(3, "09:00:02", "文件", "更名", "y.txt");
    rows.appendRow(4, "09:00:02", "文件", "更名为", "b.txt");
    rows.appendRow(-1, "09:00:02", "", "", "");  // a row read back from a log line with no texts
    rows.appendRow(1, "09:00:02", "文件", "删除", "a.txt");
    rows.sortByText(kNameText, true);
    ASSERT_EQ(column(rows, kNameText), (std::vector<std::string>{"a.txt", "b.txt", "y.txt", "z.txt", ""}));
    rows.sortByText(kTimeText, true);
    EXPECT_EQ(column(rows, kActionText), (std::vector<std::string>{"新建", "更名", "更名为", "", "删除"}));
    rows.sortByText(kTimeText, false);
    EXPECT_EQ(column(rows, kActionText), (std::vector<std::string>{"更名", "更名为", "", "删除", "新建"}));

    rows.sortByState(true);
    EXPECT_EQ(column(rows, kActionText), (std::vector<std::string>{"新建", "删除", "更名", "更名为", ""}));
    rows.sortByState(false);
    EXPECT_EQ(column(rows, kActionText), (std::vector<std::string>{"", "更名为", "更名", "删除", "新建"}));
    EXPECT_EQ(rows.stateIndex(0), -1);
}

TEST(RowStore, SortByKindPutsEmptyKeysLastAscendingFirstDescending) {
    RowStore rows;
    rows.appendRow(0, "1", "目录", "", "");
    rows.appendRow(0, "2", "", "", "");
    rows.appendRow(0, "3", "文件", "", "");
    rows.sortByText(kKindText, true);
    EXPECT_EQ(column(rows, kTimeText), (std::vector<std::string>{"3", "1", "2"}));
    rows.sortByText(kKindText, false);
    EXPECT_EQ(column(rows, kTimeText), (std::vector<std::string>{"2", "1", "3"}));
}

}  // namespace
}  // namespace tarvex
