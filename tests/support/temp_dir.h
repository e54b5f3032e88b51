#pragma once

#include <filesystem>
#include <string>

namespace tarvex::testing {

// A fresh directory under the system's temp folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path as the program's 8-bit strings hold it, without a trailing separator.
    std::string str() const { return path_.string(); }
    // Writes (replaces) a file below the directory, creating its parent folders.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;

private:
    std::filesystem::path path_;
};

}  // namespace tarvex::testing
