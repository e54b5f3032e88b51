#include "records/row_store.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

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

// The steps of a sort by a text column. The keys are made in the order the rows came; a key's place in that
// order is its arrival number.

// How many bytes all non-empty texts share at their start (folded), taken one text at a time: keys of a
// column often share a long start (a build folder's path), which the keys then skip.
class SharedStart {
public:
    void add(std::string_view t) {
        if (t.empty() || common_ == 0) {
            return;
        }
        if (common_ == std::string_view::npos) {
            first_ = t;
            common_ = t.size();
            return;
        }
        std::size_t n = 0;
        const std::size_t limit = std::min(common_, t.size());
        while (n < limit && foldKeyByte(first_[n]) == foldKeyByte(t[n])) {
            ++n;
        }
        common_ = n;
    }
    std::size_t bytes() const { return common_ == std::string_view::npos ? 0 : common_; }

private:
    std::size_t common_ = std::string_view::npos;
    std::string_view first_;
};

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
    std::uint64_t tail;  // rest << 32 | place in the order of arrival (row index once sorted)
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

    static TextKey of(std::string_view t, std::size_t common, bool ascending, std::uint32_t arrival) {
        const std::uint64_t flip = ascending ? 0 : ~std::uint64_t{0};
        KeyPrefix p{~std::uint64_t{0}, ~std::uint64_t{0}};
        std::uint64_t rest = kEmpty;
        if (!t.empty()) {
            p = keyPrefix(t, common);
            rest = std::min<std::uint64_t>(t.size() - common, kGoesOn);
        }
        return {p.high ^ flip, p.low ^ flip, (ascending ? rest : kEmpty - rest) << 32 | arrival};
    }
};

// Sorts `places` (place << 32 | anything below 2^32, a place of at most `bits` bits) by place, least
// significant digit first; `spare` is scratch. The rows of one block are few enough to stay in the cache.
void sortByPlace(std::vector<std::uint64_t>& places, std::vector<std::uint64_t>& spare, int bits) {
    if (std::is_sorted(places.begin(), places.end())) {
        return;
    }
    constexpr int kDigitBits = 11;
    constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
    std::size_t count[kDigits];
    spare.resize(places.size());
    for (int shift = 32; shift < 32 + bits; shift += kDigitBits) {
        std::fill(std::begin(count), std::end(count), 0);
        for (const std::uint64_t p : places) {
            ++count[(p >> shift) & (kDigits - 1)];
        }
        std::size_t sum = 0;
        for (std::size_t& c : count) {
            sum += std::exchange(c, sum);
        }
        for (const std::uint64_t p : places) {
            spare[count[(p >> shift) & (kDigits - 1)]++] = p;
        }
        places.swap(spare);
    }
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
    if (column < 0 || column > 3) {
        return {};
    }
    return text(row(i), column);
}

std::string_view RowStore::text(const Row& r, int column) const {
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

template <class Visit>
std::vector<std::uint32_t> RowStore::arrivalOrder(const Visit& visit) const {
    // Rows came in the order their texts lie: by block, and within a block by offset (every row takes at
    // least one byte, so no two rows share a place). The row indexes are put in block order by counting, and
    // then each block's few thousand by offset, with a small scratch that stays in the cache; the rows are
    // read one block at a time, their texts near each other, whatever order the rows are in now.
    std::vector<std::size_t> blockStart(blocks_.size() + 1, 0);
    for (std::size_t i = 0; i < size_; ++i) {
        ++blockStart[row(i).block + 1];
    }
    for (std::size_t b = 1; b < blockStart.size(); ++b) {
        blockStart[b] += blockStart[b - 1];
    }
    std::vector<std::uint32_t> order(size_);
    {
        std::vector<std::size_t> next(blockStart.begin(), blockStart.end() - 1);
        for (std::size_t i = 0; i < size_; ++i) {
            order[next[row(i).block]++] = static_cast<std::uint32_t>(i);
        }
    }
    // Per block: copies of its records as they are read (once, scattered), their indexes, and place << 32 |
    // copy, which sorts by place.
    std::vector<Row> copies;
    std::vector<std::uint32_t> indexes;
    std::vector<std::uint64_t> places;
    std::vector<std::uint64_t> spare;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        const std::size_t from = blockStart[b];
        const std::size_t n = blockStart[b + 1] - from;
        copies.resize(n);
        indexes.assign(order.begin() + static_cast<std::ptrdiff_t>(from),
                       order.begin() + static_cast<std::ptrdiff_t>(from + n));
        places.resize(n);
        for (std::size_t s = 0; s < n; ++s) {
            // The rows of a block lie scattered among the records after a sort.
            if (s + kReadAhead < n) {
                prefetch(&row(indexes[s + kReadAhead]));
            }
            copies[s] = row(indexes[s]);
            places[s] = std::uint64_t{copies[s].offset} << 32 | s;
        }
        // Offsets are 32 bits; only a block of a single long row has more than 2^20 bytes.
        sortByPlace(places, spare,
                    static_cast<int>(std::min<std::size_t>(std::bit_width(blocks_[b].capacity - 1), 32)));
        for (std::size_t k = 0; k < n; ++k) {
            const auto s = static_cast<std::uint32_t>(places[k]);
            order[from + k] = indexes[s];
            visit(from + k, copies[s]);
        }
    }
    return order;
}

void RowStore::sortByState(bool ascending) {
    if (size_ < 2) {
        return;
    }
    // By state image index, a row without one (-1) last; equal indexes in the order the rows came.
    std::vector<std::uint64_t> keys(size_);  // state key << 32 | place in the order of arrival
    std::vector<std::uint32_t> rowOf = arrivalOrder([&keys, ascending](std::size_t k, const Row& r) {
        const std::uint32_t state =
            r.stateIndex < 0 ? ~std::uint32_t{0} : static_cast<std::uint32_t>(r.stateIndex);
        keys[k] = std::uint64_t{ascending ? state : ~state} << 32 | k;
    });
    std::sort(keys.begin(), keys.end());
    for (std::uint64_t& key : keys) {
        key = rowOf[static_cast<std::uint32_t>(key)];
    }
    std::vector<std::uint32_t> order = std::move(rowOf);
    for (std::size_t i = 0; i < size_; ++i) {
        order[i] = static_cast<std::uint32_t>(keys[i]);
    }
    keys = std::vector<std::uint64_t>();  // released, not just emptied
    applyOrder(std::move(order));
}

void RowStore::sortByText(int column, bool ascending) {
    if (column < 0 || column > 3 || size_ < 2) {
        return;
    }
    // Held at most at once: a key and a row index per row (28 bytes), then the new order and the gathered
    // records (32 bytes). The keys first hold where each text is (block, offset, length), taken as the rows
    // are read in the order they came; once the shared start is known, the keys are made from the texts in
    // that order, which is the order they lie in memory.
    std::vector<TextKey> keys(size_);
    SharedStart shared;
    std::vector<std::uint32_t> rowOf =
        arrivalOrder([this, &keys, &shared, column](std::size_t k, const Row& r) {
            std::size_t offset = r.offset;
            for (int c = 0; c < column; ++c) {
                offset += r.lengths[c];
            }
            keys[k] = {r.block, offset, r.lengths[column]};
            shared.add({blocks_[r.block].data.get() + offset, r.lengths[column]});
        });
    const std::size_t common = shared.bytes();
    for (std::size_t k = 0; k < size_; ++k) {
        const std::string_view t(blocks_[keys[k].high].data.get() + keys[k].low, keys[k].tail);
        keys[k] = TextKey::of(t, common, ascending, static_cast<std::uint32_t>(k));
    }

    std::sort(keys.begin(), keys.end());
    const std::size_t skip = common + 16;
    orderByRest(keys, ascending, [this, column, skip, &rowOf](std::uint32_t arrival) {
        return text(row(rowOf[arrival]), column).substr(skip);
    });

    // Each key takes its row's index in place of its arrival number; the row indexes then make room for the
    // new order, and the keys go before the records are gathered into it.
    for (std::size_t i = 0; i < size_; ++i) {
        if (i + kReadAhead < size_) {
            prefetch(&rowOf[keys[i + kReadAhead].arrival()]);
        }
        keys[i].tail = rowOf[keys[i].arrival()];
    }
    std::vector<std::uint32_t> order = std::move(rowOf);
    for (std::size_t i = 0; i < size_; ++i) {
        order[i] = static_cast<std::uint32_t>(keys[i].tail);
    }
    keys = std::vector<TextKey>();  // released, not just emptied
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
