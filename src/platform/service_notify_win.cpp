/*
 * Windows has neither systemd notification nor the journal, so both calls answer false.
 */
#include "platform/service_notify.h"

namespace tarvex {

bool notifyServiceManager(std::string_view) {
    return false;
}

bool toTheJournal() {
    return false;
}

}  // namespace tarvex
