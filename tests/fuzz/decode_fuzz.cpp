// Decoding a notification buffer of any bytes and any byte count up to the buffer's size: no read outside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "watch/change_record.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarvex::fuzz::useEnvironmentLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > tarvex::watch::kNotifyBufferSize) {
        return 0;
    }
    // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past the count.
    const auto buffer = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
    if (size > 0) {
        std::memcpy(buffer.get(), data, size);
    }
    std::size_t names = 0;
    tarvex::watch::decodeNotifications(
        buffer.get(), size, [&names](std::string_view action, const std::string& name) {
            if (action.empty()) {
                tarvex::fuzz::fail("a record without an action name was passed on");
            }
            names += name.size();
        });
    return 0;
}
