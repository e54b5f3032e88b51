/*
 * Joins a directory and a name with one separator; an empty directory still gets one, so "" and
 * "a" give "/a" on Linux.
 */
#include "platform/paths.h"

namespace tarvex {

std::string joinPath(std::string_view dir, std::string_view name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path.append(dir);
    if (dir.empty() || dir.back() != kPathSeparator) {
        path += kPathSeparator;
    }
    path.append(name);
    return path;
}

}  // namespace tarvex
