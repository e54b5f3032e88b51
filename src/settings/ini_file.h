#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// An INI file read and written one key at a time with the rules of the system's private-profile functions:
// section and key names case-insensitive; values trimmed, a value in matching quotes read without them; the
// first write of a key adds it at the end of its section (or the section at the end of the file), a later
// write replaces the value in place keeping every other line; reading never creates the file. Every write
// rewrites the file atomically (a temporary beside it, then a rename) and raises IniWriteError("Unable to
// write to <path>") when refused.
class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    std::optional<std::string> readString(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key, const std::string& def) const;
    // An integer, decimal or hexadecimal with "$" or "0x"; anything else gives the default.
    long readInteger(std::string_view section, std::string_view key, long def) const;
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"

private:
    std::string path_;
};

}  // namespace tarvex
