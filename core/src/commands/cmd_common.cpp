#include "commands/cmd_common.h"

#include <algorithm>

#include "client/api_client.h"
#include "commands/reply_text.h"
#include "instance/service.h"
#include "instance/storage_entry.h"

namespace bm::cmd {

boost::asio::awaitable<Result<Storage>> storage_for(Service& service, const nlohmann::json& args) {
  auto client = co_await client_for_storage(service, args::arg_str(args, "storage_key"));
  if (!client) co_return client.error();
  Storage out;
  out.client = std::move(client).value();
  {
    auto guard = co_await service.storages_lock().read();
    for (const auto& [key, entry] : service.storages()) {
      if (entry->client == out.client) {
        out.key = key;
        break;
      }
    }
  }
  co_return out;
}

nlohmann::json node_maps(const std::vector<api::Node>& nodes) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& n : nodes) out.push_back(n.serialize());
  return out;
}

nlohmann::json node_maps_text(const std::vector<api::Node>& nodes) {
  json::Writer w{json::Writer::SortedKeys{}};
  // A node map takes about 800 bytes.
  w.reserve(nodes.size() * 1024);
  w.begin_array();
  for (const auto& n : nodes) json::Codec<api::Node>::write(w, n);
  w.end_array();
  return reply_text(w.str());
}

uint64_t count_arg(const nlohmann::json& args, std::string_view key, uint64_t fallback,
                   uint64_t max) {
  auto n = args::arg_count(args, key);
  if (!n) return fallback;
  return std::min(*n, max);
}

}  // namespace bm::cmd
