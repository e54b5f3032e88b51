#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

struct IniDocument;

// An INI file read and written one key at a time with the rules of the system's private-profile functions:
// section and key names case-insensitive; values trimmed, a value in matching quotes read without them; the
// first write of a key adds it at the end of its section (or the section at the end of the file), a later
// write replaces the value in place keeping every other line; reading never creates the file. Every write
// rewrites the file atomically (a temporary beside it, then a rename; in place where only the file itself may
// be written, see AtomicFileWriter) and raises IniWriteError("Unable to
// write to <path>") when refused. The file is read and parsed once for all the reads of one object, and once
// for each write; a write keeps every line it does not write byte for byte, in the file's own encoding (a
// "Unicode" file, UTF-16LE with its mark, stays one and its other lines are not converted).
class IniFile {
public:
    explicit IniFile(std::string path);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const std::string& path() const { return path_; }
    std::optional<std::string> readString(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key, const std::string& def) const;
    // An integer, decimal or hexadecimal with "$" or "0x"; anything else gives the default.
    long readInteger(std::string_view section, std::string_view key, long def) const;
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"

private:
    const IniDocument* document() const;  // nothing when the file cannot be read

    std::string path_;
    mutable std::unique_ptr<IniDocument> loaded_;
};

}  // namespace tarvex
