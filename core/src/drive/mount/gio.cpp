#include "drive/mount/gio.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "drive/mount/mount_registry.h"
#include "encoding/text_trim.h"
#include "encoding/utf8.h"
#include "runtime/child_process.h"
#include "runtime/runtime.h"

namespace bm::drive {
namespace {

using runtime::ChildCommand;
using runtime::ChildOutcome;

// One gio run. The command is built by a plain function and only referred to
// from the coroutine (g++ 12 mishandles aggregate temporaries inside
// coroutines).
ChildCommand gio_command(const GioConfig& gio, std::vector<std::string> args,
                         std::optional<std::string> input, std::chrono::milliseconds limit) {
  ChildCommand command;
  command.program = gio.program;
  command.args = std::move(args);
  command.input = std::move(input);
  command.capture_stderr = true;
  command.limit = limit;
  return command;
}

boost::asio::awaitable<ChildOutcome> run_gio(const ChildCommand& command) {
  auto run = [&command] { return run_child(command); };
  co_return co_await runtime::spawn_blocking(std::move(run));
}

std::string err_text(const ChildOutcome& outcome) { return trim_unicode(utf8_lossy(outcome.err)); }

constexpr std::chrono::milliseconds kFolderLook{50};

// Until `folder` is a directory or `limit` has passed, looking every 50 ms
// (on a blocking thread: a look into a FUSE folder may hang).
boost::asio::awaitable<void> wait_for_folder(const std::filesystem::path& folder,
                                             std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    auto look = [&folder] {
      std::error_code ec;
      return std::filesystem::is_directory(folder, ec);
    };
    if (co_await runtime::spawn_blocking(std::move(look))) co_return;
    if (std::chrono::steady_clock::now() >= deadline) co_return;
    timer.expires_after(kFolderLook);
    boost::system::error_code ec;
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

}  // namespace

boost::asio::awaitable<bool> probe_drive(const GioConfig& gio, std::string dav_uri) {
  const ChildCommand command = gio_command(gio, {"info", dav_uri}, std::nullopt, gio.info_limit);
  ChildOutcome outcome = co_await run_gio(command);
  co_return outcome.end == ChildOutcome::End::Exited&& outcome.exit_status == 0;
}

boost::asio::awaitable<Result<std::string>> gio_mount(const GioConfig& gio, std::string url,
                                                      std::string user, std::string password,
                                                      std::filesystem::path point, DesktopEnv env) {
  auto uri = dav_uri(url);
  if (!uri) co_return std::move(uri).error();
  // gvfs asks for the user and then the password of an address without a
  // user, one line each. The user stays out of the address: with it gvfs
  // names its folder with ",user=" and the folder would not be found.
  const ChildCommand command =
      gio_command(gio, {"mount", *uri}, user + "\n" + password + "\n", gio.mount_limit);
  ChildOutcome outcome = co_await run_gio(command);
  switch (outcome.end) {
    case ChildOutcome::End::NotStarted:
      co_return CoreError::message("для диска нужен gio и gvfs-backends (" + outcome.system_error +
                                   "). Папки синхронизации работают и без диска");
    case ChildOutcome::End::TimedOut:
      co_return CoreError::message("gio mount не ответил за 30 секунд");
    case ChildOutcome::End::WaitFailed:
      co_return CoreError::message("gio mount: " + outcome.system_error);
    case ChildOutcome::End::Exited:
      break;
  }
  if (outcome.exit_status != 0 && !co_await probe_drive(gio, *uri)) {
    co_return CoreError::message("gio mount: " + err_text(outcome) +
                                 ". Нужны пакеты gvfs и gvfs-backends");
  }
  MountedDrives::add(url);
  if (!gvfs_mounted(env)) co_return *uri;
  auto folder = gvfs_dav_folder(url, env);
  if (!folder) co_return CoreError::message("нет каталога gvfs");
  // Linked only once the folder shows, so that the link leads somewhere as
  // soon as the mount is answered; a folder that never comes is linked all
  // the same.
  co_await wait_for_folder(*folder, gio.folder_wait);
  auto link = [&point, &folder] { return link_mount_point(point, *folder); };
  Status linked = co_await runtime::spawn_blocking(std::move(link));
  if (!linked) co_return std::move(linked).error();
  MountLinks::set(url, point);
  co_return utf8_lossy(point.native());
}

boost::asio::awaitable<Status> gio_unmount(const GioConfig& gio, std::string url) {
  auto uri = dav_uri(url);
  if (!uri) co_return std::move(uri).error();
  const ChildCommand command =
      gio_command(gio, {"mount", "-u", *uri}, std::nullopt, gio.unmount_limit);
  ChildOutcome outcome = co_await run_gio(command);
  // Without gio nothing was mounted through it; only a drive this process
  // mounted makes a missing gio a failure. (Sign-out unmounts on devices that
  // have no gio at all.)
  if (outcome.end == ChildOutcome::End::NotStarted && !MountedDrives::contains(url)) {
    co_return Status{};
  }
  if (outcome.end == ChildOutcome::End::NotStarted ||
      outcome.end == ChildOutcome::End::WaitFailed) {
    co_return CoreError::message("gio: " + outcome.system_error);
  }
  MountedDrives::remove(url);
  if (auto point = MountLinks::take(url)) {
    auto unlink = [&point] {
      if (is_drive_link(*point)) {
        std::error_code ec;
        std::filesystem::remove(*point, ec);
      }
    };
    co_await runtime::spawn_blocking(std::move(unlink));
  }
  if (outcome.end == ChildOutcome::End::Exited && outcome.exit_status == 0) co_return Status{};
  if (co_await probe_drive(gio, *uri)) {
    co_return CoreError::message("gio mount -u: " + err_text(outcome));
  }
  co_return Status{};
}

}  // namespace bm::drive
