#include "commands/cmd_common.h"

#include <algorithm>

#include "client/api_client.h"
#include "commands/reply_text.h"
#include "instance/service.h"
#include "instance/storage_entry.h"

namespace bm::cmd {

boost::asio::awaitable<Result<std::shared_ptr<StorageEntry>>> storage_entry(
    Service& service, const nlohmann::json& args) {
  co_return co_await entry_for_storage(service, args::arg_str(args, "storage_key"));
}

boost::asio::awaitable<Result<Storage>> storage_for(Service& service, const nlohmann::json& args) {
  auto entry = co_await storage_entry(service, args);
  if (!entry) co_return std::move(entry).error();
  co_return Storage{(*entry)->config.key, (*entry)->client};
}

nlohmann::json node_maps(const std::vector<api::Node>& nodes) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& n : nodes) out.push_back(n.serialize());
  return out;
}

NodeMapsText::NodeMapsText() : writer_(json::Writer::SortedKeys{}) { writer_.begin_array(); }

void NodeMapsText::add(const std::vector<api::Node>& nodes, size_t room) {
  // The writer's text of one page goes to the block at once, so that its room
  // is written again for the next page while it is still in the cache.
  writer_.reserve(room);
  for (const auto& n : nodes) json::Codec<api::Node>::write(writer_, n);
  to_block();
}

nlohmann::json NodeMapsText::take() && {
  writer_.end_array();
  to_block();
  return reply_block(std::move(block_));
}

void NodeMapsText::to_block() {
  // The writer checked what it wrote: the text needs no check of its own.
  if (writer_.text_clean()) {
    block_.append_clean(writer_.str());
  } else {
    block_.append(writer_.str());
  }
  writer_.clear_text();
}

uint64_t count_arg(const nlohmann::json& args, std::string_view key, uint64_t fallback,
                   uint64_t max) {
  auto n = args::arg_count(args, key);
  if (!n) return fallback;
  return std::min(*n, max);
}

}  // namespace bm::cmd
