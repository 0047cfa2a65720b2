#pragma once

#include <filesystem>
#include <string_view>

#include "error/result.h"

namespace bm {

// The layout of an instance's data directory D. These only build paths; no
// file-system work happens here.
std::filesystem::path cache_dir(const std::filesystem::path& data_dir);
std::filesystem::path sync_dir(const std::filesystem::path& data_dir);
std::filesystem::path logs_dir(const std::filesystem::path& data_dir);
std::filesystem::path tmp_dir(const std::filesystem::path& data_dir);
std::filesystem::path favorites_dir(const std::filesystem::path& data_dir);
std::filesystem::path recent_dir(const std::filesystem::path& dir);
std::filesystem::path avatar_path(const std::filesystem::path& data_dir,
                                  std::string_view storage_key);
std::filesystem::path branding_icon_path(const std::filesystem::path& data_dir,
                                         std::string_view storage_key);

// Creates D, then D/cache, D/sync, D/logs and D/tmp (with missing parents), and
// sets each of these five folders to 0700; a failure to change the bits is
// ignored. The first folder that cannot be created ends the operation with an
// input/output error; folders made before it stay.
Status create_data_dirs(const std::filesystem::path& data_dir);

}  // namespace bm
