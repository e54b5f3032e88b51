#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/codepage.h"
#include "platform/utf8_encode.h"

namespace tarvex {

namespace {

constexpr char kDefaultChar = '?';
constexpr char16_t kReplacement = u'\uFFFD';

bool isUtf8Name(std::string_view name) {
    std::string folded;
    for (char c : name) {
        if (c != '-' && c != '_') {
            folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
    }
    return folded == "UTF8";
}

// The locale's code set as iconv knows it. ASCII (the C and POSIX locales) counts as UTF-8, as it does for
// Qt, so that names outside ASCII survive a run under a bare locale.
std::string currentCodeSet() {
    const char* set = nl_langinfo(CODESET);
    if (set == nullptr || *set == '\0' || std::strcmp(set, "ANSI_X3.4-1968") == 0 ||
        std::strcmp(set, "ASCII") == 0 || isUtf8Name(set)) {
        return "UTF-8";
    }
    return set;
}

// iconv descriptors keep conversion state, so each thread has its own, opened once per pair of code sets.
class IconvCache {
public:
    IconvCache() = default;
    IconvCache(const IconvCache&) = delete;
    IconvCache& operator=(const IconvCache&) = delete;
    ~IconvCache() {
        for (auto& [key, cd] : open_) {
            if (cd != invalid()) {
                iconv_close(cd);
            }
        }
    }

    // The descriptor for from -> to, reset to its initial state; invalid() when iconv lacks the pair.
    iconv_t get(const std::string& from, const std::string& to) {
        const std::string key = from + '\n' + to;
        auto it = open_.find(key);
        if (it == open_.end()) {
            it = open_.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
        }
        if (it->second != invalid()) {
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        }
        return it->second;
    }

    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
    std::unordered_map<std::string, iconv_t> open_;
};

IconvCache& iconvCache() {
    thread_local IconvCache cache;
    return cache;
}

// UTF-16 to UTF-8. A lone low surrogate U+DC80..U+DCFF stands for a raw byte of a file name that was not
// valid UTF-8 (see utf8ToWide) and becomes that byte again; any other unpaired surrogate becomes "?".
std::string wideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out += kDefaultChar;
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

// UTF-8 to UTF-16, strictly (no overlong forms, no encoded surrogates, nothing above U+10FFFF). Each byte
// that does not start a valid sequence becomes the lone surrogate U+DC00 + byte, so the name round-trips.
std::u16string utf8ToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t c = 0;
        char32_t min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, c = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, c = b & 0x07, min = 0x10000;
        }
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                ok = false;
            } else {
                c = (c << 6) | (p[i + k] & 0x3F);
            }
        }
        if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) {
            ok = false;
        }
        if (!ok) {
            out += static_cast<char16_t>(0xDC00 + b);
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

// UTF-16 through iconv into a narrow code set; a character the code set lacks (or an unpaired surrogate)
// becomes "?". An unknown code set gives "?" for everything outside ASCII.
std::string wideToIconv(std::u16string_view text, const std::string& codeSet) {
    std::string out;
    iconv_t cd = iconvCache().get("UTF-16LE", codeSet);
    std::string in;
    in.reserve(text.size() * 2);
    for (char16_t c : text) {
        in += static_cast<char>(c & 0xFF);
        in += static_cast<char>(c >> 8);
    }
    if (cd == IconvCache::invalid()) {
        for (char16_t c : text) {
            out += c < 0x80 ? static_cast<char>(c) : kDefaultChar;
        }
        return out;
    }
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char buf[1024];
    for (;;) {
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        const std::size_t rc = iconv(cd, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst);
        if (rc != static_cast<std::size_t>(-1)) {
            if (srcLeft == 0) {
                // Flush a stateful code set's return to its initial shift state.
                dst = buf;
                dstLeft = sizeof buf;
                iconv(cd, nullptr, nullptr, &dst, &dstLeft);
                out.append(buf, dst);
                return out;
            }
            continue;
        }
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ: the character is not in the code set; EINVAL: a high surrogate cut off at the end.
        out += kDefaultChar;
        std::size_t skip = 2;
        if (errno == EILSEQ && srcLeft >= 4) {
            const unsigned hi = static_cast<unsigned char>(src[0]) | static_cast<unsigned char>(src[1]) << 8;
            const unsigned lo = static_cast<unsigned char>(src[2]) | static_cast<unsigned char>(src[3]) << 8;
            if (hi >= 0xD800 && hi <= 0xDBFF && lo >= 0xDC00 && lo <= 0xDFFF) {
                skip = 4;
            }
        }
        skip = std::min(skip, srcLeft);
        src += skip;
        srcLeft -= skip;
        if (srcLeft == 0) {
            return out;
        }
    }
}

// A narrow code set through iconv into UTF-16; bytes it cannot decode become U+FFFD each.
std::u16string iconvToWide(std::string_view text, const std::string& codeSet) {
    std::u16string out;
    iconv_t cd = iconvCache().get(codeSet, "UTF-16LE");
    if (cd == IconvCache::invalid()) {
        for (char c : text) {
            out += static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : kReplacement;
        }
        return out;
    }
    std::string in(text);
    char* src = in.data();
    std::size_t srcLeft = in.size();
    char buf[1024];
    auto take = [&out, &buf](const char* end) {
        for (const char* q = buf; q + 1 < end; q += 2) {
            out += static_cast<char16_t>(static_cast<unsigned char>(q[0]) | static_cast<unsigned char>(q[1])
                                                                                << 8);
        }
    };
    while (srcLeft > 0) {
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        take(dst);
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) {
            continue;
        }
        out += kReplacement;
        if (errno == EINVAL) {
            break;
        }
        ++src;
        --srcLeft;
    }
    return out;
}

}  // namespace

std::string systemCodePageName() {
    return currentCodeSet();
}

std::string wideToCodePage(std::u16string_view text, const std::string& codePage) {
    if (isUtf8Name(codePage)) {
        return wideToUtf8(text);
    }
    return wideToIconv(text, codePage);
}

std::u16string codePageToWide(std::string_view text, const std::string& codePage) {
    if (isUtf8Name(codePage)) {
        return utf8ToWide(text);
    }
    return iconvToWide(text, codePage);
}

std::string wideToAnsi(std::u16string_view text) {
    return wideToCodePage(text, currentCodeSet());
}

std::u16string ansiToWide(std::string_view text) {
    const std::string set = currentCodeSet();
    if (isUtf8Name(set)) {
        return utf8ToWide(text);
    }
    return iconvToWide(text, set);
}

std::string utf8ToAnsi(std::string_view text) {
    const std::string set = currentCodeSet();
    if (isUtf8Name(set)) {
        return std::string(text);
    }
    return wideToIconv(utf8ToWide(text), set);
}

std::string ansiToUtf8(std::string_view text) {
    const std::string set = currentCodeSet();
    if (isUtf8Name(set)) {
        return std::string(text);
    }
    return wideToUtf8(iconvToWide(text, set));
}

}  // namespace tarvex
