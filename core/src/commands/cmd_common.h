#pragma once

// What the server-facing command families share: the storage's client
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
#include "error/result.h"
#include "instance/client_for_storage.h"

namespace bm {

class Service;

namespace cmd {

// A resolved storage: its key and its client.
struct Storage {
  std::string key;
  std::shared_ptr<client::ApiClient> client;
};

// The storage named by "storage_key", else the current one, with the errors
// of client_for_storage; its key is the one the map holds the client under.
boost::asio::awaitable<Result<Storage>> storage_for(Service& service, const nlohmann::json& args);

// The node maps of the nodes, in order.
nlohmann::json node_maps(const std::vector<api::Node>& nodes);
// The same reply written straight from the records (reply_text.h): the
// same text, without building the generic values.
nlohmann::json node_maps_text(const std::vector<api::Node>& nodes);

// A count argument: a JSON integer of 0 or more, at most `max`; anything else
// gives `fallback`.
uint64_t count_arg(const nlohmann::json& args, std::string_view key, uint64_t fallback,
                   uint64_t max);

}  // namespace cmd
}  // namespace bm
