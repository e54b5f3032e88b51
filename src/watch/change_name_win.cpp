#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "watch/change.h"

namespace tarvex::watch {

std::string rowName(std::string_view systemName) {
    return utf8ToAnsi(systemName);
}

}  // namespace tarvex::watch
