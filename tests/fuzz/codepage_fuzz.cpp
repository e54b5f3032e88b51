// The code page conversions on any bytes, in the locale the environment names (UTF-8, and code page 936 made
// with localedef): no memory fault, and what they give is stable when converted again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/codepage.h"

using namespace tarvex;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::useEnvironmentLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    }
    const bool utf8 = systemCodePageName() == "UTF-8";

    // Bytes in the system code page to UTF-16 and back: under UTF-8 every byte survives (file names that are
    // not valid UTF-8); in any code page a second round trip changes nothing.
    const std::string back = wideToAnsi(ansiToWide(bytes));
    if (utf8 && back != bytes) {
        fuzz::fail("UTF-8 bytes did not survive the round trip");
    }
    if (wideToAnsi(ansiToWide(back)) != back) {
        fuzz::fail("a second round trip changed the text");
    }
    // Names from change records: UTF-16 of any units into the system code page, which then reads back the
    // same.
    const std::string ansi = wideToAnsi(units);
    if (wideToAnsi(ansiToWide(ansi)) != ansi) {
        fuzz::fail("a converted name does not read back");
    }
    // The named code pages, as the reading of Chinese logs uses them.
    const std::u16string fromGbk = codePageToWide(bytes, "GBK");
    const std::string gbk = wideToCodePage(fromGbk, "GBK");
    if (codePageToWide(gbk, "GBK") !=
        codePageToWide(wideToCodePage(codePageToWide(gbk, "GBK"), "GBK"), "GBK")) {
        fuzz::fail("code page 936 text is not stable");
    }
    (void)utf8ToAnsi(bytes);
    (void)ansiToUtf8(bytes);
    return 0;
}
