#pragma once

// Two folder helpers for trees the core owns outright (the offline copies of
// favourites, per-storage folders): naming one entry inside a folder from an
// outside text, and removing a whole tree.

#include <filesystem>
#include <string_view>

#include "error/result.h"

namespace bm {

// The folder joined with exactly one component made from `name`: every '/',
// ':' and '\' becomes its own '_' (other characters, multi-byte ones
// included, stay), and a name that is then empty, "." or ".." becomes "_".
// So a storage key or a server name can never step out of the folder or
// name the folder itself. Pure.
std::filesystem::path safe_join(const std::filesystem::path& folder, std::string_view name);

// Removes the folder and everything below it without following symbolic
// links inside it. A folder that does not exist is success; any other
// failure is an input/output error with the system's error and the path.
// Blocking.
Status remove_dir_quiet(const std::filesystem::path& folder);

}  // namespace bm
