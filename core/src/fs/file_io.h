#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "error/result.h"

namespace bm {

// Writes all `size` bytes to `fd`, retrying short writes and EINTR. A failure
// is an input/output error carrying the system's error. Blocking.
Status write_all(int fd, const uint8_t* data, size_t size);

// Flushes the folder `dir` itself to stable storage, so that a rename or a
// new name inside it survives a power cut. Failures are ignored: the entries
// are in place by then. Blocking.
void sync_folder(const std::filesystem::path& dir);

}  // namespace bm
