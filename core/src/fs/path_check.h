#pragma once

// Checks of the local paths a caller names, made before anything is sent or
// written. A path reaches the system as a C string, so a NUL in it would cut
// it silently; a destination that names no file would send the content to a
// hidden ".part" beside the folder or at the file system's root.

#include <filesystem>
#include <string_view>

#include "error/result.h"

namespace bm {

// Refuses a path holding a NUL byte: Message "путь содержит нулевой байт".
// Pure.
Status check_no_nul(std::string_view path);

// Checks that `destination` can receive a file: no NUL; it ends in a file name
// (not empty, not ending in "/", ".", or ".."), Message "путь назначения
// {destination} не называет файл"; its folder exists (the current folder for
// a bare name), Message "папки назначения {folder} нет"; it is not an existing
// folder, Message "путь назначения {destination} — папка". Blocking (one or
// two stat calls).
Status check_file_destination(const std::filesystem::path& destination);

}  // namespace bm
