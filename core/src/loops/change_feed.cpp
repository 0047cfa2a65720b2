#include "loops/change_feed.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/changes.h"
#include "client/ops/changes.h"
#include "client/relogin.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "log/log.h"

namespace bm::loops {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kTarget = "bm_core::service";

// One feed request as a task of its own: it holds the client, so an
// abandoned request can run on to its end. Without a cursor the request does
// not wait: a long poll then would carry the changes of its whole wait in a
// page that only positions the cursor, and they would be lost.
asio::awaitable<Result<api::ChangesPage>> fetch_page(std::shared_ptr<client::ApiClient> client,
                                                     std::optional<std::string> cursor) {
  const uint64_t wait = cursor ? kFeedWaitS : 0;
  co_return co_await client::changes(*client, cursor, wait, std::nullopt);
}

// A wipe order: the stored policy (or an empty one) with `wipe` set, so
// that every tick from now on carries it out too.
void store_wipe_order(Service& service) {
  api::Policy policy = service.policy()->get().value_or(api::Policy{});
  policy.wipe = true;
  service.policy()->set(std::move(policy));
}

enum class PageEnd { Next, Stop };

// The changed nodes gathered so far leave the content cache in one go; the
// gathered ids point into the page, which outlives the call.
asio::awaitable<void> forget_gathered(Service& service, std::vector<std::string_view>& node_ids,
                                      const LoopSeams& seams) {
  if (node_ids.empty()) co_return;
  co_await seams.forget_cached_nodes(service, node_ids);
  node_ids.clear();
}

// Acts on a page with changes; Stop after a wipe order. The cached content
// of the page's changed nodes is dropped before anything that comes after
// those changes in the page runs, and before the pairs are woken.
asio::awaitable<PageEnd> act_on_changes(const std::shared_ptr<Service>& service,
                                        const std::shared_ptr<StorageEntry>& entry,
                                        const api::ChangesPage& page, const LoopSeams& seams) {
  log::info(kTarget, "лента изменений: события с сервера",
            {{"n", std::to_string(page.changes.size())}});
  entry->changes_seen.fetch_add(1);
  co_await seams.clear_disk_cache(*service);
  std::vector<std::string_view> changed;
  changed.reserve(page.changes.size());
  for (const api::Change& change : page.changes) {
    switch (change.op) {
      case api::ChangeOp::AccessRevoked:
        break;
      case api::ChangeOp::PolicyChanged:
        co_await forget_gathered(*service, changed, seams);
        // The tick logs what it must itself; the feed goes on either way.
        (void)co_await seams.maintenance_tick(service, entry);
        break;
      case api::ChangeOp::Wipe:
        co_await forget_gathered(*service, changed, seams);
        store_wipe_order(*service);
        (void)co_await seams.remote_wipe(service);
        co_return PageEnd::Stop;
      default:
        if (change.node) {
          changed.emplace_back(change.node->id);
        } else if (change.node_id) {
          changed.emplace_back(*change.node_id);
        }
        break;
    }
  }
  co_await forget_gathered(*service, changed, seams);
  co_await seams.kick_storage_pairs(*service, entry->config.key);
  co_return PageEnd::Next;
}

}  // namespace

asio::awaitable<void> changes_loop(std::shared_ptr<Service> service,
                                   std::shared_ptr<StorageEntry> entry, LoopSeams seams) {
  LoopTimer& timer = *seams.timer;
  runtime::StopEvent& stop = entry->stop;
  // Listening from the task's start covers every cycle from its start: a stop
  // raised while a page is handled is seen at the next wait.
  const runtime::StopEvent::Ticket ticket = stop.listen();
  std::optional<std::string> cursor;

  for (;;) {
    const LoopTimer::Clock::time_point started = timer.now();
    auto request = fetch_page(entry->client, cursor);
    auto answered = co_await unless_stopped(std::move(request), stop, ticket);
    if (!answered) co_return;
    Result<api::ChangesPage>& page = *answered;

    if (!page) {
      const CoreError& error = page.error();
      if (client::needs_relogin(error)) {
        log::warn(kTarget, "лента изменений: нужен повторный вход: " + error.display());
        co_return;
      }
      log::warn(kTarget, "лента изменений: " + error.display());
      if (co_await pause_or_stop(timer, kFeedErrorPause, stop, ticket)) co_return;
      continue;
    }

    const bool positioned = cursor.has_value();
    if (!positioned || page->reset || !page->changes.empty()) cursor = page->cursor;
    // The first page, asked without waiting, only positions the cursor.
    if (!positioned) continue;

    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(timer.now() - started);
    const std::chrono::seconds pause =
        elapsed < kQuickAnswer ? kFeedQuickPause : std::chrono::seconds(0);

    if (page->reset) {
      log::info(kTarget, "лента изменений: курсор устарел (reset), сверка пар обходом");
      service->feed_reset().raise();
      co_await seams.clear_disk_cache(*service);
      co_await seams.kick_storage_pairs(*service, entry->config.key);
      if (co_await pause_or_stop(timer, pause, stop, ticket)) co_return;
      continue;
    }
    if (page->changes.empty()) {
      if (co_await pause_or_stop(timer, pause, stop, ticket)) co_return;
      continue;
    }
    if (co_await act_on_changes(service, entry, *page, seams) == PageEnd::Stop) co_return;
    if (co_await pause_or_stop(timer, std::chrono::seconds(0), stop, ticket)) co_return;
  }
}

}  // namespace bm::loops
