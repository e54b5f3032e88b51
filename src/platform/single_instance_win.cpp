#include "platform/single_instance.h"

#include "platform/unique_win_handle.h"

namespace tarvex {

struct SingleInstanceGuard::Impl {
    UniqueWinHandle mutex;  // held for the life of the guard, which the program keeps until it ends
};

SingleInstanceGuard::SingleInstanceGuard(const std::string& name) : impl_(std::make_unique<Impl>()) {
    // A marker only: created without ownership, never waited on.
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
    anotherCopy_ = ::GetLastError() == ERROR_ALREADY_EXISTS;
    impl_->mutex.reset(mutex);
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

}  // namespace tarvex
