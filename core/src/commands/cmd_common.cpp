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

NodeMapsText::NodeMapsText() : writer_(json::Writer::SortedKeys{}) {
  writer_.write_to(&block_);
  writer_.begin_array();
}

void NodeMapsText::add(const std::vector<api::Node>& nodes, size_t room) {
  const size_t from = block_.size();
  block_.room(room);
  for (const auto& n : nodes) json::Codec<api::Node>::write(writer_, n);
  checked_from(from);
}

nlohmann::json NodeMapsText::take() && {
  const size_t from = block_.size();
  writer_.end_array();
  checked_from(from);
  return reply_block(std::move(block_));
}

void NodeMapsText::checked_from(size_t from) {
  writer_.spill();
  // The writer checked what it wrote: the page is checked again only when
  // the writer found a text that is not UTF-8 or wrote one as it came, and
  // then while it is still in the cache.
  if (!writer_.text_clean()) {
    block_.check_from(from);
    writer_.clear_text();
  }
}

uint64_t count_arg(const nlohmann::json& args, std::string_view key, uint64_t fallback,
                   uint64_t max) {
  auto n = args::arg_count(args, key);
  if (!n) return fallback;
  return std::min(*n, max);
}

}  // namespace bm::cmd
