/*
 * Matches a query against a row's four texts in the system code page, ignoring case for the
 * letters foldCase knows. The constructor splits the query into characters, keeps each one's
 * code-page spellings and builds a flat byte screen and an anchor byte from them. searchTexts
 * finds anchor bytes with findEither, screens the bytes around them and, where the screen is not
 * exact, confirms with matchesAt. A character the code page lacks makes the filter match nothing;
 * an empty query matches every text. collect and collectAmong apply matchesRow to a range or a
 * list of rows.
 */
#include "records/row_filter.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/code_page_chars.h"
#include "platform/codepage.h"

namespace tarvex {

namespace {

// The first place in [p, end) that holds byte a or byte b, or end.
const char* findEither(const char* p, const char* end, unsigned char a, unsigned char b) {
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi8(static_cast<char>(a));
    const __m128i wantB = _mm_set1_epi8(static_cast<char>(b));
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Each byte equal to a or b sets its bit in hits; the lowest set bit marks the first such
        // byte, and the loop below handles the last 15 bytes or fewer.
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, wantA), _mm_cmpeq_epi8(x, wantB)));
        if (hits != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(hits));
        }
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == a || c == b) {
            return p;
        }
    }
    return end;
}

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

}  // namespace

// Small letters, digits and CJK characters come back unchanged; in Latin Extended-A the pair's
// parity decides, so 0x0100 gives 0x0101 and 0x0139 gives 0x013A.
char16_t foldCase(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) ||
        (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) || (c >= 0x0410 && c <= 0x042F) ||
        (c >= 0xFF21 && c <= 0xFF3A)) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x0400 && c <= 0x040F) {
        return static_cast<char16_t>(c + 0x50);
    }
    if (c == 0x0178) {
        return 0x00FF;
    }
    // Latin Extended-A: capital and small letters in pairs, the capital first.
    const bool evenCapital = (c >= 0x0100 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177);
    const bool oddCapital = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
    if ((evenCapital && c % 2 == 0) || (oddCapital && c % 2 == 1)) {
        return static_cast<char16_t>(c + 1);
    }
    return c;
}

// The reverse of foldCase, applied to its result: 'a' gives 'A' and U+00FF gives U+0178.
char16_t otherCase(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) ||
        (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) || (c >= 0x0430 && c <= 0x044F) ||
        (c >= 0xFF41 && c <= 0xFF5A)) {
        return static_cast<char16_t>(c - 0x20);
    }
    if (c >= 0x0450 && c <= 0x045F) {
        return static_cast<char16_t>(c - 0x50);
    }
    if (c == 0x00FF) {
        return 0x0178;
    }
    const bool evenCapital = (c >= 0x0100 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177);
    const bool oddCapital = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
    if ((evenCapital && c % 2 == 1) || (oddCapital && c % 2 == 0)) {
        return static_cast<char16_t>(c - 1);
    }
    return c;
}

RowFilter::RowFilter(std::u16string_view query) {
    for (std::size_t i = 0; i < query.size();) {
        // A surrogate pair is one unit, kept as it stands with no case form; a high surrogate at
        // the end stands alone.
        const std::size_t n = isHighSurrogate(query[i]) && i + 1 < query.size() ? 2 : 1;
        std::u16string spellings[2];
        spellings[0] = query.substr(i, n);
        if (n == 1) {
            spellings[0][0] = foldCase(query[i]);
            spellings[1] = std::u16string(1, otherCase(spellings[0][0]));
        }
        folded_ += spellings[0];
        Unit unit;
        for (const std::u16string& s : spellings) {
            if (s.empty()) {
                continue;
            }
            std::string bytes = wideToAnsi(s);
            // A character the code page lacks comes back as its default character: no text holds it.
            if (bytes.empty() || (bytes == "?" && s != u"?")) {
                continue;
            }
            // When both spellings convert to the same bytes, as for a digit, the unit keeps one.
            if (std::find(unit.begin(), unit.end(), bytes) == unit.end()) {
                unit.push_back(std::move(bytes));
            }
        }
        if (unit.empty()) {
            // Neither spelling exists in the code page, so no text can match.
            never_ = true;
        }
        units_.push_back(std::move(unit));
        i += n;
    }

    doubleByte_ = CodePageChars::system().doubleByte();
    for (const Unit& unit : units_) {
        if (unit.empty()) {
            break;
        }
        // A unit has at most two spellings, so front and back are all of them.
        const std::string& a = unit.front();
        const std::string& b = unit.back();
        if (a.size() != b.size()) {
            flatIsExact_ = false;
            break;  // the screen covers the characters before this one
        }
        // Single-byte spellings are exact in a per-byte screen, but multi-byte ones are not,
        // because a text could mix bytes of both.
        if (a != b && a.size() > 1) {
            flatIsExact_ = false;
        }
        lower_ += a;
        upper_ += b;
    }
    if (never_ || units_.empty()) {
        return;
    }
    // This is the anchor when lower_ is empty, as when the first unit's spellings differ in
    // length; the loop below then does not run.
    first_[0] = static_cast<unsigned char>(units_[0].front()[0]);
    first_[1] = static_cast<unsigned char>(units_[0].back()[0]);
    // The texts are scanned for the query's least common byte: the digits and separators of the time texts
    // and lower-case letters are everywhere, a full stop or the middle byte of a Chinese character is not.
    const auto commonness = [](unsigned char b) {
        if ((b >= '0' && b <= '9') || b == ' ' || b == ':' || b == '-' || b == '/' || b == '\\') {
            return 10;
        }
        if (b >= 'a' && b <= 'z') {
            return 5;
        }
        if (b >= 0xE4 && b <= 0xE9) {
            return 6;  // lead bytes of UTF-8's CJK characters
        }
        return 2;
    };
    int best = 1000;
    for (std::size_t i = 0; i < lower_.size(); ++i) {
        const auto a = static_cast<unsigned char>(lower_[i]);
        const auto b = static_cast<unsigned char>(upper_[i]);
        // A lower score means a rarer byte, and both spellings count when they differ. For "a.txt"
        // the scores are 7, 2, 7, 7, 7, so the full stop at 1 becomes the anchor; the strict
        // comparison keeps the first of equal minima.
        const int score = commonness(a) + (a != b ? commonness(b) : 0);
        if (score < best) {
            best = score;
            anchor_ = i;
            first_[0] = a;
            first_[1] = b;
        }
    }
}

bool RowFilter::matchesAt(std::string_view text, std::size_t at, std::size_t unit) const {
    // Each unit tries each of its spellings in turn, so the units are matched depth first, one
    // recursion per unit.
    if (unit == units_.size()) {
        return true;
    }
    for (const std::string& s : units_[unit]) {
        if (text.size() - at >= s.size() && text.compare(at, s.size(), s) == 0 &&
            matchesAt(text, at + s.size(), unit + 1)) {
            return true;
        }
    }
    return false;
}

bool RowFilter::searchTexts(const char* start, const std::uint32_t* lengths, int count) const {
    // The texts are searched as one span; a place found is then taken back to its own text, which the
    // comparison does not leave, so no match spans two texts.
    std::size_t total = 0;
    for (int c = 0; c < count; ++c) {
        total += lengths[c];
    }
    const char* const end = start + total;
    const char* text = start;
    int column = 0;
    for (const char* p = findEither(start, end, first_[0], first_[1]); p != end;
         p = findEither(p + 1, end, first_[0], first_[1])) {
        // Moves on to the text holding p, passing over empty texts; since p < end, column stays
        // below count.
        while (p >= text + lengths[column]) {
            text += lengths[column];
            ++column;
        }
        const std::string_view t(text, lengths[column]);
        const auto found = static_cast<std::size_t>(p - text);
        // Skips a hit where the query's start would lie before this text or its screened bytes
        // would run past its end, as with anchor_ 1 and the hit at 0.
        if (found < anchor_ || t.size() - (found - anchor_) < lower_.size()) {
            continue;
        }
        const std::size_t at = found - anchor_;
        bool screened = true;
        for (std::size_t i = 0; i < lower_.size(); ++i) {
            const char c = t[at + i];
            if (c != lower_[i] && c != upper_[i]) {
                screened = false;
                break;
            }
        }
        // In a double-byte code page the match must begin on a character's first byte, not on a
        // trail byte that happens to equal the query's.
        if (screened && (flatIsExact_ || matchesAt(t, at, 0)) &&
            (!doubleByte_ || CodePageChars::system().startsCharacter(t, at))) {
            return true;
        }
    }
    return false;
}

bool RowFilter::matchesText(std::string_view text) const {
    if (never_) {
        return false;
    }
    const auto length = static_cast<std::uint32_t>(text.size());
    // With an empty query every text matches.
    return units_.empty() || searchTexts(text.data(), &length, 1);
}

bool RowFilter::matchesRow(const RowStore& rows, std::size_t row) const {
    if (never_) {
        return false;
    }
    if (units_.empty()) {
        return true;
    }
    const std::uint32_t* lengths = nullptr;
    const char* start = rows.texts(row, lengths);
    return searchTexts(start, lengths, 4);
}

// Compares folded queries only: "xabc" narrows "ab", and also "Ab", which folds to "ab".
bool RowFilter::narrows(const RowFilter& wider) const {
    return folded_.find(wider.folded_) != std::u16string::npos;
}

void RowFilter::collect(const RowStore& rows, std::size_t from, std::size_t to,
                        std::vector<std::uint32_t>& out) const {
    for (std::size_t row = from; row < to; ++row) {
        if (matchesRow(rows, row)) {
            out.push_back(static_cast<std::uint32_t>(row));
        }
    }
}

void RowFilter::collectAmong(const RowStore& rows, const std::uint32_t* candidates, std::size_t count,
                             std::vector<std::uint32_t>& out) const {
    // Candidates keep their order in out.
    for (std::size_t i = 0; i < count; ++i) {
        if (matchesRow(rows, candidates[i])) {
            out.push_back(candidates[i]);
        }
    }
}

}  // namespace tarvex
