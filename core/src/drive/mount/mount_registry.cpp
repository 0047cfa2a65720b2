/*
 * Remembers for the whole process which drive addresses were mounted here and which link belongs
 * to each, and manages the symbolic link at the mount point. Each registry call locks for itself
 * alone, so two calls in a row are not one atomic step. drive_mount_folder asks MountedDrives
 * first and only then the mount table and the address helpers.
 */
#include "drive/mount/mount_registry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "encoding/utf8.h"

namespace bm::drive {
namespace fs = std::filesystem;
namespace {

struct Drives {
  std::mutex m;
  std::vector<std::string> urls;
};
struct Links {
  std::mutex m;
  // The transparent comparison lets take and get search with a string_view without building a
  // string.
  std::map<std::string, fs::path, std::less<>> points;
};

// Never destroyed: instances of the process may unmount while it exits.
Drives& drives() {
  static auto* d = new Drives();
  return *d;
}
Links& links() {
  static auto* l = new Links();
  return *l;
}

}  // namespace

void MountedDrives::add(std::string url) {
  std::lock_guard g(drives().m);
  drives().urls.push_back(std::move(url));
}

void MountedDrives::remove(std::string_view url) {
  std::lock_guard g(drives().m);
  std::erase_if(drives().urls, [&](const std::string& u) { return u == url; });
}

bool MountedDrives::contains(std::string_view url) {
  std::lock_guard g(drives().m);
  return std::find(drives().urls.begin(), drives().urls.end(), url) != drives().urls.end();
}

void MountLinks::set(std::string url, fs::path point) {
  std::lock_guard g(links().m);
  links().points.insert_or_assign(std::move(url), std::move(point));
}

// Look-up and removal happen under one lock, so of two threads taking the same address only one
// receives the path.
std::optional<fs::path> MountLinks::take(std::string_view url) {
  std::lock_guard g(links().m);
  auto it = links().points.find(url);
  if (it == links().points.end()) return std::nullopt;
  fs::path point = std::move(it->second);
  links().points.erase(it);
  return point;
}

std::optional<fs::path> MountLinks::get(std::string_view url) {
  std::lock_guard g(links().m);
  auto it = links().points.find(url);
  if (it == links().points.end()) return std::nullopt;
  return it->second;
}

bool drive_is_mounted_here(std::string_view url) { return MountedDrives::contains(url); }

std::optional<std::string> drive_mount_folder(std::string_view url, const DesktopEnv& env) {
  if (!MountedDrives::contains(url)) return std::nullopt;
  if (gvfs_mounted(env)) {
    auto folder = gvfs_dav_folder(url, env);
    if (!folder) return std::nullopt;
    return utf8_lossy(folder->native());
  }
  auto uri = dav_uri(url);
  if (!uri) return std::nullopt;
  return *uri;
}

bool is_drive_link(const fs::path& path) {
  std::error_code ec;
  fs::path target = fs::read_symlink(path, ec);
  if (ec) return false;
  return utf8_lossy(target.native()).find("/gvfs/dav:") != std::string::npos;
}

Status link_mount_point(const fs::path& point, const fs::path& target) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone is still found and
  // can be replaced. If the status cannot be read, nothing is removed and create_symlink decides.
  fs::file_status status = fs::symlink_status(point, ec);
  if (!ec && fs::exists(status)) {
    if (!fs::is_symlink(status) || !is_drive_link(point)) {
      return CoreError::message(utf8_lossy(point.native()) +
                                " уже существует и это не ссылка Brimsel");
    }
    // This deletes the link, not what it points to. It has to come first because create_symlink
    // fails on an existing entry.
    fs::remove(point, ec);
    if (ec) return CoreError::io_from(ec);
  }
  fs::create_symlink(target, point, ec);
  if (ec) return CoreError::io_from(ec);
  return {};
}

}  // namespace bm::drive
