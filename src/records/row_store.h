#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The four texts of an event row, in column order.
enum RowText { kTimeText = 0, kKindText = 1, kActionText = 2, kNameText = 3 };

// Where event rows go: the row store itself, or the window's list model wrapping one.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Appends one complete row: its state image index (-1 for none) and its four texts.
    virtual void appendRow(int stateIndex, std::string_view time, std::string_view kind, std::string_view action,
                           std::string_view name) = 0;
};

// The rows of the event list, held compactly: all texts in one byte arena, a small fixed record per row. It has no
// size limit; millions of rows are normal.
class RowStore : public RowSink {
public:
    void appendRow(int stateIndex, std::string_view time, std::string_view kind, std::string_view action,
                   std::string_view name) override;

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    int stateIndex(std::size_t row) const;
    std::string_view text(std::size_t row, int column) const;  // column: RowText
    void clear();
    void reserve(std::size_t rows, std::size_t textBytes);

    // Sorts all rows by one text column (RowText), stably. Keys compare as text, case-insensitively for a..z and
    // by character code otherwise; in ascending order an empty key comes after every other, descending is the
    // reverse. A column outside 0..3 (the captionless first column) leaves the order as it is.
    void sortByText(int column, bool ascending);

    // Bytes held: row records plus text arena, as allocated.
    std::size_t memoryBytes() const;

private:
    struct Row {
        std::uint64_t offset;       // of the time text in the arena; the four texts follow one another
        std::uint32_t lengths[4];   // of the four texts
        std::int32_t stateIndex;
    };
    std::vector<Row> rows_;
    std::vector<char> arena_;
};

// The sort key comparison of the event list: <0, 0, >0 as a sorts before, with, after b in ascending order.
int compareListKeys(std::string_view a, std::string_view b);

}  // namespace tarvex
