#include <string>
#include <string_view>

#include "watch/change.h"

namespace tarvex::watch {

std::string rowName(std::string_view systemName) {
    // The file system's bytes are the rows' bytes: a name in another encoding comes back byte for byte.
    return std::string(systemName);
}

}  // namespace tarvex::watch
