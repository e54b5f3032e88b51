#include <string>
#include <string_view>

#include "watch/change.h"

namespace tarvex::watch {

std::string rowName(std::string_view systemName) {
    // The file system's bytes are the rows' bytes: a name in another encoding comes back byte for byte. A
    // line break would split the name's log line in two.
    std::string name(systemName);
    for (char& c : name) {
        if (c == '\r' || c == '\n') {
            c = '?';
        }
    }
    return name;
}

}  // namespace tarvex::watch
