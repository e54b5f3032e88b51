#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/row_store.h"

namespace tarvex {

// What the filter box holds, made ready to be looked for in the rows' texts (system code page bytes): a row
// matches when any one of its four texts contains the query, without regard to case. Letters of the Latin,
// Greek and Cyrillic alphabets (also their full-width forms) match in either case; any other character,
// Chinese included, matches itself. A match never spans two texts and, in a double-byte code page, never
// starts in the middle of a character.
class RowFilter {
public:
    RowFilter() = default;  // an empty query: every row matches
    explicit RowFilter(std::u16string_view query);

    bool empty() const { return units_.empty() && !never_; }
    bool matchesText(std::string_view text) const;
    bool matchesRow(const RowStore& rows, std::size_t row) const;
    // Every row this filter matches is matched by `wider` too: this query holds wider's (both folded).
    bool narrows(const RowFilter& wider) const;

    // Appends to `out` the indexes of the matching rows among rows [from, to) of the store.
    void collect(const RowStore& rows, std::size_t from, std::size_t to,
                 std::vector<std::uint32_t>& out) const;
    // The same for the given rows only (the matches of a wider query): appends those that match.
    void collectAmong(const RowStore& rows, const std::uint32_t* candidates, std::size_t count,
                      std::vector<std::uint32_t>& out) const;

private:
    // One character of the query: the byte strings that stand for it in the code page (its cases).
    using Unit = std::vector<std::string>;

    bool matchesAt(std::string_view text, std::size_t at, std::size_t unit) const;
    // Whether the query lies in one of `count` texts that follow one another from `start`.
    bool searchTexts(const char* start, const std::uint32_t* lengths, int count) const;

    std::u16string folded_;    // the query, case folded
    std::vector<Unit> units_;  // the query, character by character
    bool never_ = false;       // a character the code page cannot hold: no row can contain it
    // The byte a match must hold at anchor_ (either spelling): the texts are scanned for it, sixteen bytes at
    // a time, and only where it stands compared with the query.
    unsigned char first_[2] = {0, 0};
    std::size_t anchor_ = 0;  // where in the query that byte stands
    // The query byte by byte: a text byte must equal lower_[i] or upper_[i]. Exact when every character has
    // one spelling or one-byte spellings; otherwise it only screens the places before the exact comparison.
    std::string lower_;
    std::string upper_;
    bool flatIsExact_ = true;
    bool doubleByte_ = false;  // the code page has lead bytes: a match must start a character
};

// Folds one UTF-16 code unit to its lower case for the alphabets RowFilter names; others stay as they are.
char16_t foldCase(char16_t c);
// The other case of a folded letter (upper), or the letter itself when it has none.
char16_t otherCase(char16_t c);

}  // namespace tarvex
