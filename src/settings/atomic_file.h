#pragma once

#include <string>
#include <string_view>

namespace tarvex {

// Replaces the whole file at `path` with `content` so that a crash at any moment leaves either the old or the
// new file, never a truncated one: a temporary beside it is written, flushed to disk and renamed over it. A
// symbolic link is followed (its target is replaced). An existing file that the user may not write
// (read-only) is refused even where the folder would allow the rename. Returns false when refused; the
// original stays as it was.
bool replaceFileAtomically(const std::string& path, std::string_view content);

}  // namespace tarvex
