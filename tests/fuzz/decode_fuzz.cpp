// Parsing a Windows notification buffer of any bytes and any byte count, in both record layouts (the
// classic one and the extended one): no read outside it, and only the actions 1..5 passed on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "watch/win/notify_records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarvex::fuzz::useEnvironmentLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) {
        return 0;
    }
    // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past the count.
    const auto buffer = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
    if (size > 0) {
        std::memcpy(buffer.get(), data, size);
    }
    for (const bool extended : {false, true}) {
        std::vector<tarvex::watch::NotifyRecord> records;
        tarvex::watch::parseNotifyRecords(buffer.get(), size, extended, records);
        for (const auto& r : records) {
            if (r.action < 1 || r.action > 5) {
                tarvex::fuzz::fail("a record with an unknown action was passed on");
            }
            if (r.name.size() * 2 > size) {
                tarvex::fuzz::fail("a name longer than the buffer");
            }
        }
    }
    return 0;
}
