#pragma once

// What the server-facing command families share: the storage's entry
// resolved before any other argument, and the conversion of records into the
// values of a reply.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/node.h"
#include "commands/args.h"
#include "commands/dispatcher.h"
#include "commands/reply_block.h"
#include "error/result.h"
#include "instance/client_for_storage.h"
#include "instance/storage_entry.h"
#include "json/writer.h"

namespace bm {

class Service;

namespace cmd {

// The storage named by "storage_key", else the current one, with the errors
// of entry_for_storage.
boost::asio::awaitable<Result<std::shared_ptr<StorageEntry>>> storage_entry(
    Service& service, const nlohmann::json& args);

// A command that works on one storage: it is handed the storage's entry,
// resolved before it reads any other argument.
using StorageHandler = boost::asio::awaitable<CommandResult> (*)(
    std::shared_ptr<Service> service, std::shared_ptr<StorageEntry> storage,
    const nlohmann::json& args);

// The table's handler for a StorageHandler: finds the entry once (as
// storage_entry) and hands it over; a storage that cannot be found ends the
// command with that error before any other argument is read. Written in a
// family's table as {"name", &cmd::on_storage<&handler>}.
template <StorageHandler Handler>
boost::asio::awaitable<CommandResult> on_storage(std::shared_ptr<Service> service,
                                                 const nlohmann::json& args) {
  auto storage = co_await storage_entry(*service, args);
  if (!storage) co_return std::move(storage).error();
  co_return co_await Handler(std::move(service), std::move(storage).value(), args);
}

// A resolved storage: its key and its client.
struct Storage {
  std::string key;
  std::shared_ptr<client::ApiClient> client;
};

// The same look-up for a handler that resolves its storage itself.
boost::asio::awaitable<Result<Storage>> storage_for(Service& service, const nlohmann::json& args);

// The node maps of the nodes, in order.
nlohmann::json node_maps(const std::vector<api::Node>& nodes);

// The same reply written straight from the records into the reply's block
// (reply_block.h), page by page as a listing reads them: the text of
// node_maps of all the pages' nodes in order, without building the generic
// values and without a copy between the writer and the block.
class NodeMapsText {
 public:
  NodeMapsText();
  NodeMapsText(const NodeMapsText&) = delete;
  NodeMapsText& operator=(const NodeMapsText&) = delete;
  // Writes the node maps of one page; `room` is about the bytes they take.
  void add(const std::vector<api::Node>& nodes, size_t room);
  // The array of all the node maps written, as a result.
  nlohmann::json take() &&;

 private:
  // The writer's last text in the block; the block's text from `from` on
  // checked when the writer cannot vouch for it.
  void checked_from(size_t from);

  // The block comes first: the writer holds its address.
  ReplyBlock block_;
  json::Writer writer_;
};

// A count argument: a JSON integer of 0 or more, at most `max`; anything else
// gives `fallback`.
uint64_t count_arg(const nlohmann::json& args, std::string_view key, uint64_t fallback,
                   uint64_t max);

}  // namespace cmd
}  // namespace bm
