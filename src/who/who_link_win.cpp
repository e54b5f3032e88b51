#include "who/who_link.h"

namespace tarvex::watch {

// Windows reports no process with a change: the link only says so.
class WhoLink::Impl {};

WhoLink::WhoLink(const std::string&, std::function<void()> wake) {
    if (wake) {
        wake();
    }
}

WhoLink::~WhoLink() = default;

std::vector<WhoLine> WhoLink::take() {
    return {};
}

WhoState WhoLink::state() const {
    WhoState s;
    s.kind = WhoState::kNoSystem;
    return s;
}

}  // namespace tarvex::watch
