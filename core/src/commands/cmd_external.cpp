// The external storage commands: the connections the server keeps to other
// file services, browsed and changed through the server. A file or folder is
// named by the connection id `conn` and its path inside that connection, both
// texts the server gave out and that are passed on unchanged. The transfers
// stream: a download goes straight to a file beside its destination, an
// upload reads the local file as it is sent.

#include <filesystem>
#include <string_view>

#include "client/api_client.h"
#include "client/ops/external.h"
#include "commands/cmd_common.h"
#include "commands/dispatcher.h"
#include "instance/service.h"
#include "policy/policy_store.h"

namespace bm {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using args::require_str;

// The file name the upload rules are asked about: the last component of the
// local path (trailing slashes ignored), so that a forbidden file name is
// recognised inside a folder too and not only as a bare name.
std::string_view upload_name(std::string_view local_path) {
  while (local_path.size() > 1 && local_path.back() == '/') local_path.remove_suffix(1);
  const size_t slash = local_path.rfind('/');
  return slash == std::string_view::npos ? local_path : local_path.substr(slash + 1);
}

// An external file or folder: its connection and its path there, read in
// that order, each required.
struct Item {
  std::string conn;
  std::string path;
};

Result<Item> require_item(const Json& args) {
  auto conn = require_str(args, "conn");
  if (!conn) return conn.error();
  auto path = require_str(args, "path");
  if (!path) return path.error();
  return Item{std::move(conn).value(), std::move(path).value()};
}

asio::awaitable<CommandResult> external_list(std::shared_ptr<Service>,
                                             std::shared_ptr<StorageEntry> storage, const Json&) {
  co_return co_await client::external_storages(*storage->client);
}

asio::awaitable<CommandResult> external_items(std::shared_ptr<Service>,
                                              std::shared_ptr<StorageEntry> storage,
                                              const Json& args) {
  auto conn = require_str(args, "conn");
  if (!conn) co_return conn.error();
  // The server is always told the path; without one it is the empty text.
  std::string path = args::arg_str(args, "path").value_or("");
  co_return co_await client::external_items(*storage->client, std::move(conn).value(),
                                            std::move(path));
}

asio::awaitable<CommandResult> external_download(std::shared_ptr<Service>,
                                                 std::shared_ptr<StorageEntry> storage,
                                                 const Json& args) {
  auto dest = require_str(args, "dest");
  if (!dest) co_return dest.error();
  auto item = require_item(args);
  if (!item) co_return item.error();
  fs::path target(*dest);
  auto bytes = co_await client::external_download(*storage->client, std::move(item->conn),
                                                  std::move(item->path), std::move(target));
  if (!bytes) co_return bytes.error();
  // The destination exactly as the caller wrote it.
  co_return Json{{"bytes", *bytes}, {"path", std::move(dest).value()}};
}

asio::awaitable<CommandResult> external_upload(std::shared_ptr<Service> service,
                                               std::shared_ptr<StorageEntry> storage,
                                               const Json& args) {
  auto local_path = require_str(args, "local_path");
  if (!local_path) co_return local_path.error();
  // The organisation's upload rules come before the target is even read.
  if (service->policy()->name_blocked(upload_name(*local_path))) {
    co_return CoreError::message(
        "Политика организации запрещает загружать файлы с таким расширением");
  }
  auto item = require_item(args);
  if (!item) co_return item.error();
  co_return co_await client::external_upload(*storage->client, std::move(item->conn),
                                             std::move(item->path), std::move(local_path).value());
}

asio::awaitable<CommandResult> external_mkdir(std::shared_ptr<Service>,
                                              std::shared_ptr<StorageEntry> storage,
                                              const Json& args) {
  auto item = require_item(args);
  if (!item) co_return item.error();
  co_return co_await client::external_mkdir(*storage->client, std::move(item->conn),
                                            std::move(item->path));
}

asio::awaitable<CommandResult> external_rename(std::shared_ptr<Service>,
                                               std::shared_ptr<StorageEntry> storage,
                                               const Json& args) {
  auto conn = require_str(args, "conn");
  if (!conn) co_return conn.error();
  auto from = require_str(args, "from");
  if (!from) co_return from.error();
  auto to = require_str(args, "to");
  if (!to) co_return to.error();
  co_return co_await client::external_rename(*storage->client, std::move(conn).value(),
                                             std::move(from).value(), std::move(to).value());
}

asio::awaitable<CommandResult> external_delete(std::shared_ptr<Service>,
                                               std::shared_ptr<StorageEntry> storage,
                                               const Json& args) {
  auto item = require_item(args);
  if (!item) co_return item.error();
  // Only the JSON false spares the contents; anything else deletes a folder whole.
  const bool recursive = args::arg_bool(args, "recursive").value_or(true);
  Status deleted = co_await client::external_delete(*storage->client, std::move(item->conn),
                                                    std::move(item->path), recursive);
  if (!deleted) co_return deleted.error();
  co_return Json{{"ok", true}};
}

asio::awaitable<CommandResult> external_copy_to_drive(std::shared_ptr<Service>,
                                                      std::shared_ptr<StorageEntry> storage,
                                                      const Json& args) {
  auto item = require_item(args);
  if (!item) co_return item.error();
  co_return co_await client::external_copy_to_drive(*storage->client, std::move(item->conn),
                                                    std::move(item->path));
}

constexpr Command kCommands[] = {
    {"external_list", &cmd::on_storage<&external_list>},
    {"external_items", &cmd::on_storage<&external_items>},
    {"external_download", &cmd::on_storage<&external_download>},
    {"external_upload", &cmd::on_storage<&external_upload>},
    {"external_mkdir", &cmd::on_storage<&external_mkdir>},
    {"external_rename", &cmd::on_storage<&external_rename>},
    {"external_delete", &cmd::on_storage<&external_delete>},
    {"external_copy_to_drive", &cmd::on_storage<&external_copy_to_drive>},
};

}  // namespace

std::span<const Command> external_commands() { return kCommands; }

}  // namespace bm
