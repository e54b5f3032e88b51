#pragma once

#include <memory>
#include <string>

namespace tarvex {

// The single-instance marker. The first copy holds it until the process ends; a second copy finds it taken.
// Windows: the named mutex (CreateMutexA, not owned, ERROR_ALREADY_EXISTS); Linux: a local socket in the
// abstract namespace named after the marker and the user id.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const std::string& name);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True when another copy holds the marker. Any failure other than "exists" counts as no other copy.
    bool anotherCopyRuns() const { return anotherCopy_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool anotherCopy_ = false;
};

}  // namespace tarvex
