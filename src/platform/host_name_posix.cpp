#include <unistd.h>

#include <climits>

#include "platform/host_name.h"

namespace tarvex {

const std::string& hostName() {
    static const std::string name = [] {
        // POSIX leaves a truncated name without its terminator: one more byte, zeroed, ends it.
        char text[HOST_NAME_MAX + 2] = {};
        if (::gethostname(text, HOST_NAME_MAX + 1) != 0) {
            return std::string();
        }
        return std::string(text);
    }();
    return name;
}

}  // namespace tarvex
