#pragma once

// Mounting the local drive into the desktop's virtual file system with the
// `gio` program and its WebDAV backend, unmounting it and asking whether it
// answers. Every gio child runs on the blocking pool with a time limit and is
// killed and reaped past it; none gets the host application's standard
// streams.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <string_view>

#include "drive/mount/mount_paths.h"
#include "error/result.h"

namespace bm::drive {

// How gio is run: the program (looked up on PATH unless it holds a "/") and
// the time limit of each of its three uses.
struct GioConfig {
  std::string program = "gio";
  std::chrono::milliseconds mount_limit{30000};
  std::chrono::milliseconds info_limit{10000};
  std::chrono::milliseconds unmount_limit{30000};
  // How long a mount waits for the drive's GVFS folder to show: gvfsd-fuse
  // learns of a new mount a moment after gio mount has returned.
  std::chrono::milliseconds folder_wait{5000};
};

// Mounts the drive at `url` ("http://…"): "gio mount {dav uri}" with
// "{user}\n{password}\n" on its standard input and its standard error kept.
// A non-zero exit counts as mounted when probe_drive reaches the drive. Once
// mounted the address is added to MountedDrives (it stays there if a later
// step fails, since the drive is mounted). Without a mounted GVFS folder the
// dav uri is the answer; else, once the drive's GVFS folder shows (or
// folder_wait has passed), the mount point becomes a link to it, recorded in
// MountLinks, and is the answer.
// Failures (Message): "неожиданный адрес диска: {}"; "для диска нужен gio и
// gvfs-backends ({system error}). Папки синхронизации работают и без диска";
// "gio mount не ответил за 30 секунд"; "gio mount: {system error}"; "gio
// mount: {stderr}. Нужны пакеты gvfs и gvfs-backends"; "нет каталога gvfs";
// the refusal of link_mount_point.
boost::asio::awaitable<Result<std::string>> gio_mount(const GioConfig& gio, std::string url,
                                                      std::string user, std::string password,
                                                      std::filesystem::path point, DesktopEnv env);

// Whether "gio info {dav uri}" exits with 0 within its limit.
boost::asio::awaitable<bool> probe_drive(const GioConfig& gio, std::string dav_uri);

// Unmounts the drive at `url`: "gio mount -u {dav uri}", then the address
// leaves MountedDrives and MountLinks and a link of ours at the recorded
// mount point is deleted (a failure to delete is ignored). A non-zero exit
// (or no end within the limit) fails with "gio mount -u: {stderr}" only when
// the drive still answers. "gio: {system error}" when gio cannot be started
// or waited for, with the registries left as they were; but a gio that cannot
// be started for an address this process did not mount is success, since
// nothing can have been mounted through it.
boost::asio::awaitable<Status> gio_unmount(const GioConfig& gio, std::string url);

}  // namespace bm::drive
