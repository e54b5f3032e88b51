#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tarvex::who {

// The kernel names a change's folder by its file handle. This turns handles into paths relative to the
// watched folder: from a walk of the tree at start (so a folder deleted later, whose handle can no longer be
// opened, is still placed), from folders made or moved in since, and for the rest by opening the handle.
class DirPaths {
public:
    // `root`: the watched folder's real path; `mountFd`: a descriptor on its file system.
    DirPaths(std::string root, int mountFd);

    // Walks the tree below the root (one file system); returns the folders known.
    std::size_t walk();
    // Walks one folder below the root (made or moved in), relative path `rel`.
    void walkFrom(const std::string& rel);
    // The folder's path relative to the root ("" for the root), or nothing when it is outside the root or
    // gone without having been known. `handle` is the bytes of a struct file_handle.
    std::optional<std::string> place(std::string_view handle);
    // A folder inside was moved away from `rel`: it and the folders below it are forgotten (their handles
    // are opened again when next seen).
    void forget(const std::string& rel);

    std::size_t size() const { return paths_.size(); }

private:
    void add(int dirFd, const std::string& rel, int parentFd, const char* name);
    void walkDir(int dirFd, const std::string& rel, dev_t dev);

    std::string root_;
    int mountFd_;
    std::unordered_map<std::string, std::string> paths_;  // handle bytes -> relative path
    std::unordered_set<std::string> outside_;             // handles known to lie outside the root
};

}  // namespace tarvex::who
