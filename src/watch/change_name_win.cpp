#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "watch/change.h"

namespace tarvex::watch {

std::string rowName(std::string_view systemName) {
    // A character the code page lacks becomes "?"; so does a line break (a name from a share may hold one),
    // which would split the name's log line in two.
    std::string name = utf8ToAnsi(systemName);
    for (char& c : name) {
        if (c == '\r' || c == '\n') {
            c = '?';
        }
    }
    return name;
}

}  // namespace tarvex::watch
