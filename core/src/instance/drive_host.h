#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "drive/fs/bm_fs.h"
#include "drive/mount/gio.h"
#include "drive/mount/mount_paths.h"
#include "drive/webdav/webdav_server.h"
#include "error/result.h"
#include "runtime/locked.h"

namespace bm {

// What `status` shows of the local drive, as the drive operations last left
// it: the running server's address, whether this process mounted it and
// where it shows. Kept apart from the drive slot, which a mount holds while
// gio runs, so that reading it never waits.
struct DriveView {
  std::optional<std::string> url;
  bool mounted = false;
  std::optional<std::string> mount_folder;

  bool operator==(const DriveView&) const = default;
};

// The local drive of one instance: the slot with the running WebDAV server,
// the slot with the BmFs handle it serves, each under its own async mutex,
// and the view that status reads. A server start, a mount, an unmount and
// the command `mount` hold the drive slot for their whole run, gio included,
// so the drive operations of one instance never overlap. Where both slots
// are taken, the drive slot comes first.
class DriveHost {
 public:
  using Slot = runtime::Locked<std::unique_ptr<drive::WebdavServer>>;
  using FsSlot = runtime::Locked<std::optional<drive::BmFs>>;

  // `gio` is how the drive is mounted; `desktop` gives the desktop's home,
  // runtime folder and mount table, read at each use.
  DriveHost(drive::GioConfig gio, std::function<drive::DesktopEnv()> desktop)
      : gio_(std::move(gio)), desktop_(std::move(desktop)) {}

  Slot& slot() { return slot_; }
  FsSlot& fs_slot() { return fs_slot_; }
  // A copy of the running drive's BmFs handle, or none; the fs slot's mutex
  // is held for the copy only.
  boost::asio::awaitable<std::optional<drive::BmFs>> fs();
  // The drive as status shows it; a plain mutex, held for the copy.
  DriveView view() const;
  // Recomputes the view from the server in the held drive slot.
  void refresh_view(const Slot::Guard& slot);
  // Whether this process mounted the server in the held drive slot (false
  // without one). Mounts and unmounts hold the slot, so the answer stands
  // while the caller holds it.
  bool mounted_here(const Slot::Guard& slot) const;

  const drive::GioConfig& gio() const { return gio_; }
  drive::DesktopEnv desktop() const { return desktop_(); }

  // Under the drive slot: success without a server; else gio_unmount of its
  // address. The server keeps running.
  boost::asio::awaitable<Status> unmount();
  // Empties the fs slot and then the drive slot (each under its own mutex),
  // which stops the server. Does not unmount.
  boost::asio::awaitable<void> release();

 private:
  drive::GioConfig gio_;
  std::function<drive::DesktopEnv()> desktop_;
  Slot slot_;
  FsSlot fs_slot_;
  mutable std::mutex view_m_;
  DriveView view_;
};

}  // namespace bm
