#include "loops/remote_wipe.h"

#include <string>
#include <system_error>
#include <vector>

#include "cache/cache_async.h"
#include "client/api_client.h"
#include "diagnostics/deadline.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "log/log.h"
#include "loops/wipe_sweep.h"
#include "runtime/runtime.h"
#include "settings/data_dir.h"
#include "sync/engine.h"
#include "sync/pair_handle.h"
#include "sync/scan.h"

namespace bm::loops {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr std::string_view kTarget = "bm_core::service";

// The sizes of the content files in the cache folder (the index left out).
uint64_t content_bytes(const fs::path& dir) {
  uint64_t bytes = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string ext = it->path().extension().string();
    if (ext != ".bmc" && ext != ".part") continue;
    std::error_code size_ec;
    const uintmax_t size = it->file_size(size_ec);
    if (!size_ec) bytes += size;
  }
  return bytes;
}

// Empties the content cache through its index, so that the index stays
// open and consistent for the running instance; what it removed is counted.
asio::awaitable<void> clear_content_cache(Service& service, WipeReport& report) {
  std::shared_ptr<cache::ContentCache> cache = service.content_cache();
  if (!cache) co_return;
  auto bytes_of = [dir = cache->dir()] { return content_bytes(dir); };
  const uint64_t bytes = co_await runtime::spawn_blocking(std::move(bytes_of));
  Result<uint64_t> cleared = co_await cache::clear_async(*cache);
  if (!cleared) {
    report.errors.push_back(cache->dir().string() + ": " + cleared.error().display());
    co_return;
  }
  report.removed_files += *cleared;
  report.removed_bytes += bytes;
}

// Ends the pair's worker, waiting for a pass in progress; true when done.
asio::awaitable<bool> worker_stopped(std::shared_ptr<sync::PairHandle> handle) {
  co_await sync::stop_pair_worker(*handle, true);
  co_return true;
}

// Takes every pair out of the map and adds its files to the scope. A pair's
// files are looked at only once its worker has stopped: a pass still
// running would see them vanish and delete them on the server. A worker
// that does not stop in time keeps all its pair's files, counted as kept.
// The temporaries of its downloads go in every case: they hold only server
// data, and no pass of a retired pair resumes them.
asio::awaitable<void> take_pairs(Service& service, WipeScope& scope,
                                 std::chrono::seconds stop_limit) {
  Service::PairRegistry::Map pairs = co_await service.pairs().take_all();
  for (auto& [id, handle] : pairs) {
    auto stopping = worker_stopped(handle);
    std::optional<bool> stopped =
        co_await diagnostics::run_with_deadline(stop_limit, std::move(stopping));
    auto list = [engine = handle->engine] { return sync::unsent_local_files(*engine); };
    sync::UnsentFiles files = co_await runtime::spawn_blocking(std::move(list));
    for (auto& path : files.temporaries) scope.files.push_back(std::move(path));
    if (!stopped) {
      log::warn(kTarget, "стирание: синхронизация не остановилась за 30 секунд");
      scope.kept_unsent_files += files.synced.size() + files.unsent;
      continue;
    }
    for (auto& path : files.synced) scope.files.push_back(std::move(path));
    scope.kept_unsent_files += files.unsent;
  }
}

asio::awaitable<bool> report_to(StorageEntry& entry, const nlohmann::json& body) {
  client::ApiClient& client = *entry.client;
  if (!co_await client.is_signed_in()) co_return false;
  Status posted;
  if (auto url = client.url({"devices", "self", "wiped"})) {
    auto answer = co_await client.send_with_body_lenient(client::Method::Post, *url, body);
    if (!answer) posted = std::move(answer).error();
  } else {
    posted = std::move(url).error();
  }
  Status forgotten = co_await client.clear_tokens();
  if (posted && forgotten) co_return true;
  const CoreError& error = !forgotten ? forgotten.error() : posted.error();
  log::warn(kTarget, "отчёт о стирании: " + error.display());
  co_return false;
}

}  // namespace

asio::awaitable<Result<nlohmann::json>> remote_wipe(std::shared_ptr<Service> service,
                                                    std::chrono::seconds pair_stop_limit) {
  if (!service->wipe().begin()) co_return nlohmann::json{{"already", true}};
  log::warn(kTarget, "получена команда стирания: удаляем данные приложения");
  co_await journal_push(*service, "wipe",
                        "Получена команда удалённого стирания: данные приложения удаляются");

  // The drive goes down first; an unmount that fails changes nothing here.
  (void)co_await service->drive().unmount();
  co_await service->drive().release();

  WipeScope scope;
  co_await take_pairs(*service, scope, pair_stop_limit);
  const fs::path& dir = service->data_dir();
  scope.folders = {sync_dir(dir), tmp_dir(dir), favorites_dir(dir), recent_dir(dir)};

  WipeReport report;
  co_await clear_content_cache(*service, report);
  auto sweep = [&scope] { return wipe_dir(scope); };
  WipeReport swept = co_await runtime::spawn_blocking(std::move(sweep));
  for (auto& line : swept.errors) report.errors.push_back(std::move(line));
  report.removed_files += swept.removed_files;
  report.removed_bytes += swept.removed_bytes;
  report.kept_unsent_files = swept.kept_unsent_files;

  auto unpair = [](Settings& settings) { settings.pairs.clear(); };
  Status saved = co_await service->change_settings(std::move(unpair));
  if (!saved) co_return std::move(saved).error();

  std::vector<std::shared_ptr<StorageEntry>> storages = co_await service->storages().all();
  const nlohmann::json body = report.to_json();
  int reported = 0;
  for (const auto& entry : storages) {
    entry->stop.raise();
    if (co_await report_to(*entry, body)) ++reported;
    (void)co_await entry->client->clear_tokens();
  }

  service->wipe().finish();
  co_return nlohmann::json{{"errors", report.errors},
                           {"removed_bytes", report.removed_bytes},
                           {"removed_files", report.removed_files},
                           {"reported", reported}};
}

}  // namespace bm::loops
