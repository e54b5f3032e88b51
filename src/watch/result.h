#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/os_error.h"

namespace tarvex::watch {

// A system error of a watch step: its code (errno, GetLastError) and the text the user is shown, the system's
// own text for the code unless the step has a clearer one (the inotify watch limit).
struct WatchError {
    int code = 0;
    std::string text;

    static WatchError ofCode(int code) { return WatchError{code, sysErrorMessage(code)}; }
    bool operator==(const WatchError&) const = default;
};

// The one way a watch step fails: it returns its value or its error, never a flag beside an out-parameter.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(WatchError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const WatchError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, WatchError> v_;
};

// A step that gives nothing back but may fail.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(WatchError error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const WatchError& error() const { return *error_; }

private:
    std::optional<WatchError> error_;
};

using Status = Result<void>;

}  // namespace tarvex::watch
