#pragma once
// A file written whole: the content goes to a temporary file beside it, which then replaces
// the target in one rename, so the target holds either its old content or all of the new, never
// part of it.

#include <optional>
#include <string>
#include <string_view>

namespace orven::session {

// Writes `content` to `path` (UTF-8), replacing the file there. None when it is written; else
// the system's reason, and the target is as it was.
std::optional<std::string> writeWholeFile(const std::string& path, std::string_view content);

}  // namespace orven::session
