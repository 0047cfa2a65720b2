#pragma once

// What this process has mounted and linked, shared by every instance of the
// process and kept in memory only (after a restart the process counts no
// drive as mounted by itself, whatever gvfs still shows), and the mount-point
// link itself. Each registry has its own plain mutex, held only for the
// look-up or update; no file access or wait happens under it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "drive/mount/mount_paths.h"
#include "error/result.h"

namespace bm::drive {

// The http base addresses this process mounted, duplicates possible.
struct MountedDrives {
  static void add(std::string url);
  // Removes every entry equal to the address.
  static void remove(std::string_view url);
  static bool contains(std::string_view url);
};

// The mount-point link made for a base address.
struct MountLinks {
  // Inserts or replaces.
  static void set(std::string url, std::filesystem::path point);
  // Removes the address's entry and gives the path it held.
  static std::optional<std::filesystem::path> take(std::string_view url);
  static std::optional<std::filesystem::path> get(std::string_view url);
};

// Whether an entry of MountedDrives equals the address byte for byte.
bool drive_is_mounted_here(std::string_view url);

// Where a drive this process mounted can be reached: none unless the address
// is in MountedDrives; gvfs_dav_folder when the GVFS folder is mounted; else
// the dav:// address (none for an address dav_uri refuses). The registry's
// mutex is released before the mount table is read.
std::optional<std::string> drive_mount_folder(std::string_view url, const DesktopEnv& env);

// Whether the path is a symbolic link whose target (invalid UTF-8 replaced)
// holds "/gvfs/dav:": a link this system made. False when it is not a link or
// cannot be read.
bool is_drive_link(const std::filesystem::path& path);

// Makes the mount point a symbolic link to `target`. Only a link of ours
// (is_drive_link) is replaced; any other entry there, a link elsewhere
// included, is refused with "{point} уже существует и это не ссылка Brimsel".
// Parent folders are not made; system failures are Io errors.
Status link_mount_point(const std::filesystem::path& point, const std::filesystem::path& target);

}  // namespace bm::drive
