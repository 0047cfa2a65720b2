// The transfer commands: download_file writes one file (or one stored version
// of it) to a local path, upload_file sends one local file into a server
// folder. The transfers themselves (resumption, blocks, pacing, checksums) are
// the download and upload modules'; these read the arguments and shape the
// replies.

#include <filesystem>

#include "client/api_client.h"
#include "commands/cmd_common.h"
#include "commands/dispatcher.h"
#include "crypto/random.h"
#include "download/verified_download.h"
#include "instance/service.h"
#include "upload/upload_file.h"

namespace bm {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using args::arg_str;
using args::require_arg;

asio::awaitable<CommandResult> download_file(std::shared_ptr<Service>,
                                             std::shared_ptr<StorageEntry> storage,
                                             const Json& args) {
  auto node_id = require_arg(arg_str(args, "node_id"), "нужен node_id");
  if (!node_id) co_return node_id.error();
  auto dest = require_arg(arg_str(args, "dest"), "нужен dest");
  if (!dest) co_return dest.error();
  auto version_id = arg_str(args, "version_id");
  auto done = co_await download::download_verified(storage->client, std::move(node_id).value(),
                                                   std::move(version_id),
                                                   fs::path(std::move(dest).value()));
  if (!done) co_return done.error();
  co_return Json{{"bytes", done->bytes},
                 {"path", done->path.string()},
                 {"verified", std::string(download::verification_name(done->verified))}};
}

asio::awaitable<CommandResult> upload_file(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage,
                                           const Json& args) {
  auto path = require_arg(arg_str(args, "path"), "нужен path");
  if (!path) co_return path.error();
  auto parent_id = require_arg(arg_str(args, "parent_id"), "нужен parent_id");
  if (!parent_id) co_return parent_id.error();

  upload::UploadTarget target;
  target.parent_id = std::move(parent_id).value();
  target.name = args::upload_file_name(args);
  target.node_id = arg_str(args, "node_id");
  target.if_match = arg_str(args, "etag");
  // A new version of the named node; otherwise a taken name makes the server
  // pick another instead of failing.
  target.on_conflict = target.node_id ? api::OnConflict::NewVersion : api::OnConflict::Rename;

  // A fresh key for every command, so a later command never resumes this upload.
  auto key = crypto::uuid_v4();
  if (!key) co_return key.error();
  auto done = co_await upload::upload_file(storage->client, fs::path(std::move(path).value()),
                                           std::move(key).value(), std::move(target));
  if (!done) co_return done.error();
  co_return done->node.serialize();
}

constexpr Command kCommands[] = {
    {"download_file", &cmd::on_storage<&download_file>},
    {"upload_file", &cmd::on_storage<&upload_file>},
};

}  // namespace

std::span<const Command> transfer_commands() { return kCommands; }

}  // namespace bm
