#pragma once

#include <cstdint>

namespace tarvex::watch {

// What a listing finds of one entry and the snapshot keeps of it. Directories keep size 0; their times are
// never compared.
struct EntryState {
    bool isDir = false;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;  // last write time, nanoseconds since 1970
};

}  // namespace tarvex::watch
