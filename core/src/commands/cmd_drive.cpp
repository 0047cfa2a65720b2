// The local drive commands: how the drive is offered, the file-provider
// folder, mounting and unmounting, and the node behind a local path.

#include "commands/args.h"
#include "commands/dispatcher.h"
#include "instance/drive_lookup.h"
#include "instance/service.h"

namespace bm {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// Saves the mode first, then takes the old drive down if needed, mounts, and writes the journal
// entry last, so the journal records only a switch whose mount succeeded.
asio::awaitable<CommandResult> disk_mode_set(std::shared_ptr<Service> service, const Json& args) {
  std::string mode = args::arg_str(args, "mode").value_or("file_provider");
  if (mode != "webdav" && mode != "file_provider") {
    co_return CoreError::message("неизвестный способ диска: " + mode);
  }
  // Captures `mode` by reference, which holds because the string lives in the coroutine frame
  // until the awaited change is done.
  auto set_mode = [&mode](Settings& s) { s.disk_mode = mode; };
  Status saved = co_await service->change_settings(std::move(set_mode));
  if (!saved) co_return std::move(saved).error();
  // Only the switch to "file_provider" unmounts and releases first; "webdav" goes straight to
  // mounting. The result of the unmount is dropped, so a failure there does not stop the switch.
  if (mode == "file_provider") {
    (void)co_await service->drive().unmount();
    co_await service->drive().release();
  }
  // The setting is already saved here: a failed mount returns its error, and the new mode stays
  // stored.
  Status up = co_await service->mount_disk();
  if (!up) co_return std::move(up).error();
  co_await journal_push(
      *service, "disk",
      mode == "webdav" ? "Диск: сетевой диск WebDAV" : "Диск: File Provider в Finder");
  co_return Json{{"mode", mode}};
}

asio::awaitable<CommandResult> disk_fp_path_set(std::shared_ptr<Service> service,
                                                const Json& args) {
  std::optional<std::string> path = args::arg_str(args, "path");
  // The optional is assigned whole, so a request without `path` clears the stored folder instead
  // of leaving the old one. The drive is not remounted.
  auto set_path = [&path](Settings& s) { s.file_provider_path = path; };
  Status saved = co_await service->change_settings(std::move(set_path));
  if (!saved) co_return std::move(saved).error();
  co_return Json{{"ok", true}};
}

asio::awaitable<CommandResult> mount(std::shared_ptr<Service> service, const Json&) {
  auto point = co_await service->mount_command();
  if (!point) co_return std::move(point).error();
  co_return Json{{"mount_point", *point}};
}

// Here a failed unmount is reported to the caller, unlike in disk_mode_set, and the drive is not
// released afterwards.
asio::awaitable<CommandResult> unmount(std::shared_ptr<Service> service, const Json&) {
  Status done = co_await service->drive().unmount();
  if (!done) co_return std::move(done).error();
  co_return Json{{"ok", true}};
}

asio::awaitable<CommandResult> node_by_path_cmd(std::shared_ptr<Service> service,
                                                const Json& args) {
  std::optional<std::string> path = args::arg_str(args, "path");
  // Only a missing path is refused; an empty text still goes to the lookup.
  if (!path) co_return CoreError::message("нужен path");
  auto node = co_await node_by_path(*service, *path);
  if (!node) co_return std::move(node).error();
  co_return node->serialize();
}

// These handlers work on the service itself and need no storage entry, so they stand in the table
// unwrapped.
constexpr Command kCommands[] = {
    {"disk_mode_set", &disk_mode_set},
    {"disk_fp_path_set", &disk_fp_path_set},
    {"mount", &mount},
    {"unmount", &unmount},
    {"node_by_path", &node_by_path_cmd},
};

}  // namespace

std::span<const Command> drive_commands() { return kCommands; }

}  // namespace bm
