// Decoding a notification buffer of any bytes and any byte count up to the buffer's size, in both record
// layouts (the classic one and the extended one that the readers deliver): no read outside it.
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
    tarvex::watch::decodeExtendedNotifications(
        buffer.get(), size, [&names](const tarvex::watch::ChangeNotice& n) {
            const bool own = n.action == tarvex::watch::kActionChangesLost ||
                             n.action == tarvex::watch::kActionWatchResumed;
            if (!own && (n.action < 1 || n.action > 5 || n.actionName.empty())) {
                tarvex::fuzz::fail("an extended record with an unknown action was passed on");
            }
            names += n.name.size() + n.wideName.size();
        });
    return 0;
}
