#pragma once

// Where the drive shows on the desktop: the mount point in the user's home
// folder, the dav:// address that gio takes, the user's GVFS folder and the
// drive's folder inside it, and which local paths lie below such a folder.
// Plain functions; the desktop's environment comes in as a DesktopEnv so that
// tests give their own.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "settings/settings.h"

namespace bm::drive {

// What these helpers read of the desktop: the user's home folder, the
// runtime folder (XDG_RUNTIME_DIR) and the table of mounts.
struct DesktopEnv {
  std::optional<std::string> home;
  std::optional<std::string> runtime_dir;
  std::filesystem::path mountinfo = "/proc/self/mountinfo";

  // HOME when set and not empty, else the account's home folder when not
  // empty; XDG_RUNTIME_DIR as set.
  static DesktopEnv current();
};

// The home folder joined with `relative` (an absolute one replaces it);
// "нет домашнего каталога" without a home folder.
Result<std::filesystem::path> home_join(const DesktopEnv& env,
                                        const std::filesystem::path& relative);

// The drive's mount point: the setting `mount_point` unchanged when set,
// else home/`volume_name`, with "-{instance}" for an instance other than ""
// and "default". It follows `volume_name`, not disk_title.
Result<std::filesystem::path> mount_point(const Settings& settings, const DesktopEnv& env);

// "dav://" and the rest of an address that starts with exactly "http://";
// any other gives "неожиданный адрес диска: {address}".
Result<std::string> dav_uri(std::string_view url);

// Whether runtime_dir/gvfs is a mount point (the fifth space-separated field
// of a line of the mount table, compared undecoded). False without an
// absolute runtime folder or a readable table.
bool gvfs_mounted(const DesktopEnv& env);

// runtime_dir/gvfs/"dav:host={host},port={port},ssl=false", followed by
// ",prefix={path}" with each "/" as "%2F" when the address's path without its
// trailing "/" is not empty. None without an absolute runtime folder, or for
// an address without a host or port. The folder need not exist.
std::optional<std::filesystem::path> gvfs_dav_folder(std::string_view url, const DesktopEnv& env);

// The canonical form of the longest existing head of `path` with the missing
// rest appended unchanged.
std::filesystem::path canonical_or_parent(const std::filesystem::path& path);

// The components of `path` below `base`, both resolved by
// canonical_or_parent: "." skipped, texts with invalid UTF-8 replaced, an
// empty list for the base itself. None when the path is not below the base
// or a component left is ".." (or a root).
std::optional<std::vector<std::string>> relative_to_drive(const std::filesystem::path& base,
                                                          const std::filesystem::path& path);

// "{path} не на диске Brimsel и не в папке синхронизации": server kind, code
// "not_on_disk", 404, no retry time.
CoreError not_on_disk_error(std::string_view path);
// "«{name}» нет на сервере: файл ещё не загружен или переименован": server
// kind, code "not_on_server", 404, no retry time.
CoreError not_on_server_error(std::string_view name);

}  // namespace bm::drive
