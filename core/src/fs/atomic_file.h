#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"

namespace bm {

// Replaces `target` whole with `content`, so that a reader (or a restart after
// a crash) finds either the previous file or the new one, never a mixture:
//  1. the content goes to `temp` (created or truncated, permission bits 0600
//     whatever the creation mask; a failure to set the bits is ignored),
//  2. `temp` is flushed to stable storage,
//  3. `temp` is renamed over `target`,
//  4. the folder that holds them is flushed, so that the rename itself
//     survives a power cut.
// A failure of steps 1 to 3 is an input/output error; `target` keeps its
// previous content and a written `temp` stays behind (the next write
// truncates it). A failure to flush the folder is ignored: the new file is in
// place by then. Blocking; run it off the runtime's worker threads.
Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                    std::string_view content);

// The whole content of `file`, or nothing when it does not exist. Any other
// failure to read is an input/output error. Blocking.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& file);

// The usual temporary sibling: the target's path with ".tmp" appended.
std::filesystem::path temp_sibling(const std::filesystem::path& target);

}  // namespace bm
