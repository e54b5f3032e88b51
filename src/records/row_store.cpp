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
    char* out = place(total, r.block, r.offset);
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

void RowStore::sortByText(int column, bool ascending) {
    if (column < 0 || column > 3 || size_ < 2) {
        return;
    }
    // Keys of a column often share a long start (a build folder's path): skip what all non-empty keys share.
    std::size_t common = std::string_view::npos;
    std::string_view first;
    for (std::size_t i = 0; i < size_ && common != 0; ++i) {
        const std::string_view t = text(i, column);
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
    if (common == std::string_view::npos) {
        common = 0;
    }
    struct Key {
        KeyPrefix prefix;
        std::uint32_t index;
        bool empty;
    };
    std::vector<Key> keys(size_);
    for (std::size_t i = 0; i < size_; ++i) {
        const std::string_view t = text(i, column);
        keys[i] = {keyPrefix(t, common), static_cast<std::uint32_t>(i), t.empty()};
    }
    // Ascending order of compareListKeys; a prefix tie falls back to the full texts.
    auto less = [this, column](const Key& a, const Key& b) {
        if (a.empty != b.empty) {
            return b.empty;
        }
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix;
        }
        if (a.empty) {
            return false;
        }
        return compareListKeys(text(a.index, column), text(b.index, column)) < 0;
    };
    if (ascending) {
        std::stable_sort(keys.begin(), keys.end(), less);
    } else {
        std::stable_sort(keys.begin(), keys.end(),
                         [&less](const Key& a, const Key& b) { return less(b, a); });
    }
    std::vector<std::unique_ptr<Row[]>> sorted;
    sorted.reserve(chunks_.size());
    for (std::size_t i = 0; i < size_; ++i) {
        if (i % kRowsPerChunk == 0) {
            sorted.push_back(std::make_unique_for_overwrite<Row[]>(kRowsPerChunk));
        }
        sorted.back()[i % kRowsPerChunk] = row(keys[i].index);
    }
    chunks_ = std::move(sorted);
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
