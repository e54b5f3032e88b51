// Open of any bytes, then Save and Open again: the same rows (the round trip that users rely on).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/errors.h"
#include "records/log_file.h"

using namespace tarvex;

namespace {

bool sameRows(const RowStore& a, const RowStore& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a.stateIndex(i) != b.stateIndex(i)) {
            return false;
        }
        for (int c = 0; c < 4; ++c) {
            if (a.text(i, c) != b.text(i, c)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::useEnvironmentLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in = fuzz::scratchDir() + "/in.log";
    const std::string saved = fuzz::scratchDir() + "/saved.log";
    fuzz::writeFile(in, std::string_view(reinterpret_cast<const char*>(data), size));
    RowStore first;
    try {
        openLogFile(in, first);
    } catch (const ConvertError&) {
        // a line that does not begin with a digit ends the load; the rows before it stay
    }
    saveLogFile(saved, first);
    RowStore second;
    openLogFile(saved, second);
    if (!sameRows(first, second)) {
        fuzz::fail("Open, Save, Open gives other rows");
    }
    return 0;
}
