#pragma once

#include <memory>
#include <string>

#include "error/result.h"
#include "transport/http_message.h"

namespace bm::transport {

// The size of one read of a streamed file body.
inline constexpr size_t kBodyChunkBytes = 1048576;

// A stream over an open local file descriptor, which it takes over and closes.
// Each step reads once into a new 1 MiB buffer and yields the bytes read; a
// read of 0 bytes ends the stream; a failed read yields an Io error. At most
// one buffer per step is in memory, never the whole file.
std::unique_ptr<BodyChunks> body_chunks(int fd);

// Opens `path` for reading and wraps it as a StreamBody of the file's size.
// A file that cannot be opened or whose size cannot be read is an Io error.
Result<StreamBody> open_file_body(const std::string& path);

}  // namespace bm::transport
