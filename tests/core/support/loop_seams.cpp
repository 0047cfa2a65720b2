/*
 * Each effect here is a coroutine that adds one line to the shared EffectLog and ends, so a test
 * can read the order of the loops' calls while `timer` decides when their pauses pass.
 */
#include "core/support/loop_seams.h"

#include "instance/storage_entry.h"

namespace bm::test {

namespace asio = boost::asio;

loops::LoopSeams recording_seams(std::shared_ptr<GateTimer> timer, std::shared_ptr<EffectLog> log) {
  loops::LoopSeams seams;
  seams.timer = std::move(timer);
  // The lambda is itself the coroutine, so `log` lives in the closure and not in the coroutine's
  // frame: the seams must outlive every call still awaited.
  seams.kick_storage_pairs = [log](Service&, std::string key) -> asio::awaitable<void> {
    log->add("kick " + key);
    co_return;
  };
  seams.forget_cached_nodes =
      [log](Service&, std::span<const std::string_view> ids) -> asio::awaitable<void> {
    // One line per id, so n1 and n2 give "forget n1" and "forget n2"; an empty span records
    // nothing.
    for (std::string_view id : ids) log->add("forget " + std::string(id));
    co_return;
  };
  seams.clear_disk_cache = [log](Service&) -> asio::awaitable<void> {
    log->add("clear");
    co_return;
  };
  seams.maintenance_tick = [log](std::shared_ptr<Service>,
                                 std::shared_ptr<StorageEntry> entry) -> asio::awaitable<Status> {
    log->add("tick " + entry->config.key);
    co_return Status{};
  };
  seams.remote_wipe = [log](std::shared_ptr<Service>) -> asio::awaitable<Result<nlohmann::json>> {
    log->add("wipe");
    co_return nlohmann::json::object();
  };
  seams.send_self_check = [log](std::shared_ptr<Service>) -> asio::awaitable<Status> {
    log->add("self-check");
    co_return Status{};
  };
  return seams;
}

}  // namespace bm::test
