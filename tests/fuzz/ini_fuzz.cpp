// Tarvex.ini of any bytes: load all settings, write one key, and that key reads back while every other line
// stays byte for byte. Input: one byte choosing the key, one byte giving the value's length, the value, then
// the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "settings/ini_file.h"
#include "settings/settings.h"

using namespace tarvex;

namespace {

struct Key {
    const char* section;
    const char* name;
};
constexpr Key kKeys[] = {{"Tarvex", "Dir"},   {"Event", "SJ1"},     {"Event", "SJ2"},    {"Event", "SJ3"},
                         {"Event", "SJ4"},    {"Event", "SJ5"},     {"Event", "SJ6"},    {"Event", "SJ7"},
                         {"Event", "SJ8"},    {"Event", "SJ9"},     {"Set", "autosave"}, {"Set", "autoclear"},
                         {"Set", "showtray"}, {"Set", "remeberset"}};

bool isUtf16(std::string_view file) {
    return file.size() >= 2 && file[0] == '\xFF' && file[1] == '\xFE';
}

// A line break in the file's own encoding at byte `i`.
bool breakAt(std::string_view file, bool utf16, std::size_t i) {
    if (!utf16) {
        return file[i] == '\r' || file[i] == '\n';
    }
    // Units start at even offsets after the mark.
    if (i < 2 || i % 2 != 0 || i + 1 >= file.size()) {
        return false;
    }
    return (file[i] == '\r' || file[i] == '\n') && file[i + 1] == '\0';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::useEnvironmentLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const Key& key = kKeys[data[0] % std::size(kKeys)];
    const std::size_t valueLength = std::min<std::size_t>(data[1] % 64, size - 2);
    const std::string value(reinterpret_cast<const char*>(data) + 2, valueLength);
    const std::string before(reinterpret_cast<const char*>(data) + 2 + valueLength, size - 2 - valueLength);
    const std::string path = fuzz::scratchDir() + "/Tarvex.ini";
    fuzz::writeFile(path, before);

    (void)LoadSettings(path);
    const bool refused = value.find_first_of("\r\n") != std::string::npos;
    try {
        IniFile(path).writeString(key.section, key.name, value);
    } catch (const IniWriteError&) {
        if (!refused) {
            fuzz::fail("a plain value was refused");
        }
        if (fuzz::readFile(path) != before) {
            fuzz::fail("a refused write changed the file");
        }
        return 0;
    }
    if (refused) {
        fuzz::fail("a value with a line break was written");
    }
    const std::string after = fuzz::readFile(path);
    const bool utf16 = isUtf16(before);
    const std::string expected = utf16 ? wideToAnsi(ansiToWide(value)) : value;
    if (IniFile(path).readString(key.section, key.name) != expected) {
        fuzz::fail("the written key does not read back");
    }
    if (utf16 && !isUtf16(after)) {
        fuzz::fail("a UTF-16 file lost its mark");
    }
    // One splice: what the write took out of the old file lies within one line. In a UTF-16 file the common
    // head and tail are counted in whole code units: a unit whose low byte matches a line break's (U+510D
    // beside a CR) must not let the head and the tail overlap on that break.
    const std::size_t unit = utf16 ? 2 : 1;
    std::size_t prefix = 0;
    while (prefix + unit <= before.size() && prefix + unit <= after.size() &&
           before.compare(prefix, unit, after, prefix, unit) == 0) {
        prefix += unit;
    }
    // Both files have the same parity (the write adds whole units), so the tail's units line up in both.
    const std::size_t odd = utf16 ? (before.size() - prefix) % 2 : 0;
    std::size_t suffix = odd;
    if (odd != 0 && before.back() != after.back()) {
        fuzz::fail("the odd byte at the end changed");
    }
    while (suffix + unit <= before.size() - prefix && suffix + unit <= after.size() - prefix &&
           before.compare(before.size() - suffix - unit, unit, after, after.size() - suffix - unit, unit) ==
               0) {
        suffix += unit;
    }
    for (std::size_t i = prefix; i < before.size() - suffix; ++i) {
        if (breakAt(before, utf16, i)) {
            fuzz::fail("a line other than the key's changed");
        }
    }
    return 0;
}
