#include "records/row_store.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tarvex {

namespace {

unsigned char foldKeyByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - ('a' - 'A')) : b;
}

// Sixteen folded bytes from `from` on, big-endian, zero-padded: orders like compareListKeys whenever two
// prefixes differ (given the keys agree before `from`), so most comparisons of a sort never touch the texts.
struct KeyPrefix {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    auto operator<=>(const KeyPrefix&) const = default;
};

KeyPrefix keyPrefix(std::string_view key, std::size_t from) {
    KeyPrefix p;
    for (std::size_t i = from; i < from + 16; ++i) {
        const std::uint64_t b = i < key.size() ? foldKeyByte(key[i]) : 0;
        if (i < from + 8) {
            p.high = (p.high << 8) | b;
        } else {
            p.low = (p.low << 8) | b;
        }
    }
    return p;
}

constexpr std::size_t kReadAhead = 16;

void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The steps of a sort by a text column. The rows come as `Where` records (a text and its length) in the
// order of arrival; a row's place in that order is its arrival number.

// How many bytes all non-empty texts share at their start (folded): keys of a column often share a long
// start (a build folder's path), which the keys then skip.
template <class Rows>
std::size_t sharedStart(const Rows& rows) {
    std::size_t common = std::string_view::npos;
    std::string_view first;
    for (std::size_t k = 0; k < rows.size() && common != 0; ++k) {
        const std::string_view t(rows[k].text, rows[k].length);
        if (t.empty()) {
            continue;
        }
        if (common == std::string_view::npos) {
            first = t;
            common = t.size();
            continue;
        }
        std::size_t n = 0;
        const std::size_t limit = std::min(common, t.size());
        while (n < limit && foldKeyByte(first[n]) == foldKeyByte(t[n])) {
            ++n;
        }
        common = n;
    }
    return common == std::string_view::npos ? 0 : common;
}

// A key orders rows by (prefix, rest) and then by their place in the order of arrival, so equal keys keep
// the order they came in, in either direction and the order is total: an unstable in-place sort gives the
// one stable result. `rest` is the length left after the shared start, capped at 17: below 17 the text ends
// inside the prefix, and a shorter text is then a prefix of a longer one with the same prefix (zero-padded),
// so it sorts first. 17 means both texts go on and only their full texts can tell; 18 marks an empty key,
// after all others. For a descending sort the prefix and `rest` are stored inverted, so one plain comparison
// serves both directions while the position still breaks ties upwards.
struct TextKey {
    static constexpr std::uint64_t kGoesOn = 17;
    static constexpr std::uint64_t kEmpty = 18;

    std::uint64_t high;
    std::uint64_t low;
    std::uint64_t tail;  // rest << 32 | place in the order of arrival
    std::uint32_t arrival() const { return static_cast<std::uint32_t>(tail); }
    std::uint64_t rest() const { return tail >> 32; }
    // The rest that says "both texts go on", as stored for the direction.
    static std::uint64_t goesOn(bool ascending) { return ascending ? kGoesOn : kEmpty - kGoesOn; }
    bool samePrefix(const TextKey& o) const { return high == o.high && low == o.low && rest() == o.rest(); }
    bool operator<(const TextKey& o) const {
        if (high != o.high) {
            return high < o.high;
        }
        if (low != o.low) {
            return low < o.low;
        }
        return tail < o.tail;
    }
};

template <class Rows>
std::vector<TextKey> textKeys(const Rows& rows, std::size_t common, bool ascending) {
    const std::uint64_t flip = ascending ? 0 : ~std::uint64_t{0};
    std::vector<TextKey> keys(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::string_view t(rows[k].text, rows[k].length);
        KeyPrefix p{~std::uint64_t{0}, ~std::uint64_t{0}};
        std::uint64_t rest = TextKey::kEmpty;
        if (!t.empty()) {
            p = keyPrefix(t, common);
            rest = std::min<std::uint64_t>(t.size() - common, TextKey::kGoesOn);
        }
        keys[k] = {p.high ^ flip, p.low ^ flip,
                   (ascending ? rest : TextKey::kEmpty - rest) << 32 | static_cast<std::uint32_t>(k)};
    }
    return keys;
}

// Rows whose keys agree on the prefix and both go on: ordered by the rest of their texts (`restOf`), ties by
// arrival. `keys` is sorted already.
template <class RestOf>
void orderByRest(std::vector<TextKey>& keys, bool ascending, const RestOf& restOf) {
    const auto restLess = [ascending, &restOf](const TextKey& a, const TextKey& b) {
        const int c = compareListKeys(restOf(a.arrival()), restOf(b.arrival()));
        if (c != 0) {
            return ascending ? c < 0 : c > 0;
        }
        return a.arrival() < b.arrival();
    };
    const std::uint64_t goesOn = TextKey::goesOn(ascending);
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i + 1;
        while (j < keys.size() && keys[j].samePrefix(keys[i])) {
            ++j;
        }
        if (j - i > 1 && keys[i].rest() == goesOn) {
            std::sort(keys.begin() + static_cast<std::ptrdiff_t>(i),
                      keys.begin() + static_cast<std::ptrdiff_t>(j), restLess);
        }
        i = j;
    }
}

}  // namespace

TextTooLongError::TextTooLongError(std::size_t bytes)
    : Error("A text of " + std::to_string(bytes) + " bytes is longer than the list can hold (" +
            std::to_string(RowStore::kMaxTextBytes) + " bytes)") {}

int compareListKeys(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) {
        return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    }
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = foldKeyByte(a[i]);
        const unsigned char cb = foldKeyByte(b[i]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

char* RowStore::place(std::size_t bytes, std::uint32_t& block, std::uint32_t& offset) {
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < bytes) {
        // A text longer than a block gets a block of its own size; the rest of the last block is given up.
        Block b;
        b.capacity = std::max(bytes, kBlockSize);
        b.data = std::make_unique_for_overwrite<char[]>(b.capacity);
        blocks_.push_back(std::move(b));
    }
    Block& b = blocks_.back();
    block = static_cast<std::uint32_t>(blocks_.size() - 1);
    offset = static_cast<std::uint32_t>(b.used);
    b.used += bytes;
    return b.data.get() + offset;
}

void RowStore::appendRow(int stateIndex, std::string_view time, std::string_view kind,
                         std::string_view action, std::string_view name) {
    const std::string_view texts[4] = {time, kind, action, name};
    std::size_t total = 0;
    for (const auto& t : texts) {
        // Lengths are kept in 32 bits: a longer text is refused rather than cut.
        if (t.size() > kMaxTextBytes) {
            throw TextTooLongError(t.size());
        }
        total += t.size();
    }
    if (size_ == chunks_.size() * kRowsPerChunk) {
        chunks_.push_back(std::make_unique_for_overwrite<Row[]>(kRowsPerChunk));
    }
    Row& r = row(size_);
    // Every row takes at least one byte, so the place of its texts tells rows apart in the order they came.
    char* out = place(std::max<std::size_t>(total, 1), r.block, r.offset);
    for (int i = 0; i < 4; ++i) {
        if (!texts[i].empty()) {
            std::memcpy(out, texts[i].data(), texts[i].size());
        }
        out += texts[i].size();
        r.lengths[i] = static_cast<std::uint32_t>(texts[i].size());
    }
    r.stateIndex = stateIndex;
    ++size_;
    textBytes_ += total;
}

int RowStore::stateIndex(std::size_t i) const {
    return row(i).stateIndex;
}

std::string_view RowStore::text(std::size_t i, int column) const {
    const Row& r = row(i);
    if (column < 0 || column > 3) {
        return {};
    }
    std::size_t offset = r.offset;
    for (int c = 0; c < column; ++c) {
        offset += r.lengths[c];
    }
    return {blocks_[r.block].data.get() + offset, r.lengths[column]};
}

void RowStore::clear() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
    textBytes_ = 0;
}

void RowStore::reserve(std::size_t rows, std::size_t textBytes) {
    chunks_.reserve((rows + kRowsPerChunk - 1) / kRowsPerChunk);
    blocks_.reserve(textBytes / kBlockSize + 1);
}

std::vector<RowStore::Where> RowStore::arrivalOrder(int column) const {
    // The rows in the order they came, which is the order their texts lie in the blocks. Reading them in
    // that order also suits the cache: after a sort the texts lie scattered across the blocks, so reading
    // them in row order would miss the cache on nearly every row. The rows are put in that order in two
    // counting passes, by block and then, one block at a time (small enough to stay in the cache), by
    // 256-byte span, and within a span (a few rows) by where their texts start.
    std::vector<std::size_t> blockStart(blocks_.size() + 1, 0);
    for (std::size_t i = 0; i < size_; ++i) {
        ++blockStart[row(i).block + 1];
    }
    for (std::size_t b = 1; b < blockStart.size(); ++b) {
        blockStart[b] += blockStart[b - 1];
    }
    std::vector<Where> byBlock(size_);
    {
        std::vector<std::size_t> next(blockStart.begin(), blockStart.end() - 1);
        for (std::size_t i = 0; i < size_; ++i) {
            const Row& r = row(i);
            std::size_t offset = r.offset;
            for (int c = 0; c < column; ++c) {
                offset += r.lengths[c];
            }
            byBlock[next[r.block]++] = {blocks_[r.block].data.get() + offset, static_cast<std::uint32_t>(i),
                                        column < 0 ? 0 : r.lengths[column], r.offset};
        }
    }
    constexpr int kSpanBits = 8;
    std::vector<Where> inMemoryOrder(size_);
    std::vector<std::size_t> next;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        next.assign((blocks_[b].capacity >> kSpanBits) + 2, 0);
        for (std::size_t k = blockStart[b]; k < blockStart[b + 1]; ++k) {
            ++next[(byBlock[k].start >> kSpanBits) + 1];
        }
        next[0] = blockStart[b];
        for (std::size_t s = 1; s < next.size(); ++s) {
            next[s] += next[s - 1];
        }
        for (std::size_t k = blockStart[b]; k < blockStart[b + 1]; ++k) {
            inMemoryOrder[next[byBlock[k].start >> kSpanBits]++] = byBlock[k];
        }
        // Within a span: insertion, as the rows are nearly in order already.
        for (std::size_t k = blockStart[b] + 1; k < blockStart[b + 1]; ++k) {
            const Where w = inMemoryOrder[k];
            std::size_t j = k;
            while (j > blockStart[b] && inMemoryOrder[j - 1].start > w.start) {
                inMemoryOrder[j] = inMemoryOrder[j - 1];
                --j;
            }
            inMemoryOrder[j] = w;
        }
    }
    return inMemoryOrder;
}

void RowStore::sortByState(bool ascending) {
    if (size_ < 2) {
        return;
    }
    // By state image index, a row without one (-1) last; equal indexes in the order the rows came.
    std::vector<Where> arrival = arrivalOrder(-1);
    const auto key = [this, ascending](const Where& w) {
        const std::int32_t state = row(w.index).stateIndex;
        const std::int64_t k = state < 0 ? std::int64_t{1} << 40 : state;
        return ascending ? k : -k;
    };
    std::stable_sort(arrival.begin(), arrival.end(),
                     [&key](const Where& a, const Where& b) { return key(a) < key(b); });
    std::vector<std::uint32_t> order(size_);
    for (std::size_t i = 0; i < size_; ++i) {
        order[i] = arrival[i].index;
    }
    arrival = std::vector<Where>();
    applyOrder(std::move(order));
}

void RowStore::sortByText(int column, bool ascending) {
    if (column < 0 || column > 3 || size_ < 2) {
        return;
    }
    std::vector<Where> inMemoryOrder = arrivalOrder(column);
    // Where each key's row is: keys carry the row's place in the order of arrival, which breaks ties.
    std::vector<std::uint32_t> rowOf(size_);
    for (std::size_t k = 0; k < size_; ++k) {
        rowOf[k] = inMemoryOrder[k].index;
    }
    const std::size_t common = sharedStart(inMemoryOrder);
    std::vector<TextKey> keys = textKeys(inMemoryOrder, common, ascending);
    inMemoryOrder = std::vector<Where>();  // released, not just emptied

    std::sort(keys.begin(), keys.end());
    const std::size_t skip = common + 16;
    orderByRest(keys, ascending, [this, column, skip, &rowOf](std::uint32_t arrival) {
        return text(rowOf[arrival], column).substr(skip);
    });

    // Only the new order is needed from here: the keys go before the records are copied into it.
    std::vector<std::uint32_t> order(size_);
    for (std::size_t i = 0; i < size_; ++i) {
        order[i] = rowOf[keys[i].arrival()];
    }
    keys = std::vector<TextKey>();  // released, not just emptied
    rowOf = std::vector<std::uint32_t>();
    applyOrder(std::move(order));
}

void RowStore::applyOrder(std::vector<std::uint32_t> order) {
    // The records are gathered into one flat buffer and copied back into the chunks they came from: new
    // chunks would leave the old ones behind as freed but still resident heap.
    std::vector<Row> sorted(size_);
    for (std::size_t i = 0; i < size_; ++i) {
        // The records are read in scattered order: ask for one a few rows ahead so the reads overlap.
        if (i + kReadAhead < size_) {
            prefetch(&row(order[i + kReadAhead]));
        }
        sorted[i] = row(order[i]);
    }
    order = std::vector<std::uint32_t>();  // released, not just emptied
    for (std::size_t c = 0; c * kRowsPerChunk < size_; ++c) {
        const std::size_t from = c * kRowsPerChunk;
        std::copy(sorted.begin() + static_cast<std::ptrdiff_t>(from),
                  sorted.begin() + static_cast<std::ptrdiff_t>(std::min(size_, from + kRowsPerChunk)),
                  chunks_[c].get());
    }
}

std::size_t RowStore::memoryBytes() const {
    std::size_t bytes = chunks_.capacity() * sizeof(chunks_[0]) +
                        chunks_.size() * kRowsPerChunk * sizeof(Row) + blocks_.capacity() * sizeof(Block);
    for (const Block& b : blocks_) {
        bytes += b.capacity;
    }
    return bytes;
}

}  // namespace tarvex
