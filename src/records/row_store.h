#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace tarvex {

// A text longer than the row store holds: refused whole, never cut.
class TextTooLongError : public Error {
public:
    explicit TextTooLongError(std::size_t bytes);
};

// The four texts of an event row, in column order.
enum RowText { kTimeText = 0, kKindText = 1, kActionText = 2, kNameText = 3 };

// Where event rows go: the row store itself, or the window's list model wrapping one.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Appends one complete row: its state image index (-1 for none) and its four texts.
    virtual void appendRow(int stateIndex, std::string_view time, std::string_view kind,
                           std::string_view action, std::string_view name) = 0;
};

// The rows of the event list, held compactly: a 28-byte record per row in fixed-size chunks, the four texts
// of a row one after another in large text blocks. Neither grows by doubling, so what is held stays close to
// what is used. It has no size limit; millions of rows are normal.
class RowStore : public RowSink {
public:
    // The longest text of a row, and so the longest line of a log that can become a row.
    static constexpr std::size_t kMaxTextBytes =
        std::size_t{0xFFFFFFFF} < SIZE_MAX ? 0xFFFFFFFF : SIZE_MAX / 8;
    static constexpr std::size_t kMaxLineBytes = 4 * kMaxTextBytes + 4;

    RowStore() = default;
    RowStore(RowStore&&) noexcept = default;
    RowStore& operator=(RowStore&&) noexcept = default;

    // A text over kMaxTextBytes raises TextTooLongError and adds nothing.
    void appendRow(int stateIndex, std::string_view time, std::string_view kind, std::string_view action,
                   std::string_view name) override;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int stateIndex(std::size_t row) const;
    std::string_view text(std::size_t row, int column) const;  // column: RowText
    // The four texts of a row lie one after another: where the first starts, and their lengths.
    const char* texts(std::size_t row, const std::uint32_t*& lengths) const {
        const Row& r = this->row(row);
        lengths = r.lengths;
        return blocks_[r.block].data.get() + r.offset;
    }
    void clear();
    // Room for `rows` rows; textBytes is a hint for the first text block.
    void reserve(std::size_t rows, std::size_t textBytes);

    // Sorts all rows by one text column (RowText). Keys compare as compareListKeys does; descending is the
    // reverse of ascending, except that rows with equal keys stay in the order they came (were appended)
    // either way: a rename's two rows of one second keep their order. A column outside 0..3 leaves the order
    // as it is.
    void sortByText(int column, bool ascending);
    // Sorts by the state image index (the picture column): 0 to 9, a row without one (-1) last ascending and
    // first descending; equal indexes in the order the rows came.
    void sortByState(bool ascending);

    // Bytes held: row records plus text blocks, as allocated.
    std::size_t memoryBytes() const;
    // The sum of the lengths of all texts of all rows.
    std::size_t textBytes() const { return textBytes_; }

private:
    struct Row {
        std::uint32_t block;       // text block of the row's texts
        std::uint32_t offset;      // of the time text in it; kind, action and name follow
        std::uint32_t lengths[4];  // of the four texts
        std::int32_t stateIndex;
    };
    static constexpr std::size_t kRowsPerChunk = 4096;
    static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    // Row indexes in the order the rows came, which is the order their texts lie in the blocks; visit(k, row)
    // sees (a copy of) the row at place k of that order, the rows taken block by block.
    template <class Visit>
    std::vector<std::uint32_t> arrivalOrder(const Visit& visit) const;
    // Puts the rows in the order given (row indexes).
    void applyOrder(std::vector<std::uint32_t> order);
    // A row's text in a column 0..3.
    std::string_view text(const Row& r, int column) const;

    Row& row(std::size_t i) { return chunks_[i / kRowsPerChunk][i % kRowsPerChunk]; }
    const Row& row(std::size_t i) const { return chunks_[i / kRowsPerChunk][i % kRowsPerChunk]; }
    char* place(std::size_t bytes, std::uint32_t& block, std::uint32_t& offset);

    std::vector<std::unique_ptr<Row[]>> chunks_;
    std::size_t size_ = 0;
    std::vector<Block> blocks_;
    std::size_t textBytes_ = 0;
};

// The sort key comparison of the event list: <0, 0, >0 as a sorts before, with, after b in ascending order.
// Bytes compare unsigned, with a..z taken as A..Z; a key that is a prefix of another sorts first; an empty
// key sorts after every other.
int compareListKeys(std::string_view a, std::string_view b);

}  // namespace tarvex
