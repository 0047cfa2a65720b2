/*
 * Gathers facts about a running instance, hands them to the check groups and joins their results
 * in one list. The entry point is doctor: it picks the storage, probes the drive, gathers the
 * local facts, then appends the local, encryption and second-factor results to the report begun by
 * the server checks, and uploads it on request. Gathering also changes state, since it can evict
 * from the cache and takes the feed-reset flag, so two runs in a row may see different facts. A
 * finished list can be reduced to one word with overall_status.
 */
#include "loops/self_check.h"

#include <exception>
#include <utility>

#include "cache/content_cache.h"
#include "client/api_client.h"
#include "diagnostics/diagnostics_report.h"
#include "diagnostics/disk_encryption.h"
#include "diagnostics/held_secrets.h"
#include "instance/client_for_storage.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "loops/drive_probe.h"
#include "runtime/runtime.h"
#include "settings/data_dir.h"
#include "sync/engine.h"
#include "sync/pair_handle.h"

namespace bm::loops {

namespace {

namespace asio = boost::asio;

// The running drive with its probe and whether this process mounted it,
// the drive slot held for both (so no drive operation overlaps them, up to
// 5 s).
asio::awaitable<DriveFacts> drive_facts(Service& service) {
  auto slot = co_await service.drive().slot().lock();
  if (!*slot) co_return std::nullopt;
  diagnostics::WebdavProbe probe;
  probe.url = (*slot)->url();
  probe.mounted_here = service.drive().mounted_here(slot);
  probe.answered =
      co_await probe_drive(probe.url, std::string((*slot)->user()), (*slot)->password());
  co_return probe;
}

asio::awaitable<bool> mount_expected(Service& service, client::ApiClient& client) {
  if (!service.mount_allowed()) co_return false;
  {
    // The settings handle is dropped at the end of this block, before the client is asked about
    // its sign-in.
    auto settings = co_await service.settings().read();
    if (!settings->mount_on_start) co_return false;
  }
  if (!co_await client.is_signed_in()) co_return false;
  co_return service.policy()->mount_allowed();
}

struct CacheFigures {
  std::optional<uint64_t> before_evict;
  uint64_t used = 0;
  uint64_t limit = 0;
};

CacheFigures cache_figures(cache::ContentCache& cache) {
  CacheFigures figures;
  figures.limit = cache.limit_bytes();
  figures.used = cache.total_size();
  // Strictly over the limit: with a limit of 100, a use of 100 evicts nothing and leaves
  // before_evict empty, while a use of 130 records 130 and then evicts.
  if (figures.used > figures.limit) {
    figures.before_evict = figures.used;
    (void)cache.evict_to_limit();
    // The eviction's own result is dropped and the size measured again, so the figure shows what
    // is really left even if the eviction failed.
    figures.used = cache.total_size();
  }
  return figures;
}

}  // namespace

asio::awaitable<diagnostics::LocalCheckInput> gather_local_facts(Service& service,
                                                                 client::ApiClient& client,
                                                                 DriveFacts drive) {
  diagnostics::LocalCheckInput input;
  input.webdav = std::move(drive);
  input.mount_expected = co_await mount_expected(service, client);
  {
    // The map stays held for the whole loop, database checks included, so a task that wants to
    // change the pairs waits until the last one is examined.
    auto map = co_await service.pairs().read();
    for (const auto& [id, handle] : *map) {
      const std::shared_ptr<sync::PairEngine>& engine = handle->engine;
      sync::PairStatus status = engine->snapshot();
      diagnostics::PairCheckInput pair;
      pair.id = id;
      pair.local_path = engine->local_root();
      pair.paused_reason = status.paused_reason;
      pair.last_error = status.last_error;
      pair.db_ok = engine->db().integrity_check();
      input.pairs.push_back(std::move(pair));
    }
  }
  if (const std::shared_ptr<cache::ContentCache>& cache = service.content_cache()) {
    // The closure holds its own shared pointer, which keeps the cache alive for as long as the
    // pool runs it.
    auto figures_of = [cache] { return cache_figures(*cache); };
    CacheFigures figures = co_await runtime::spawn_blocking(std::move(figures_of));
    input.cache_used_before_evict_bytes = figures.before_evict;
    input.cache_used_bytes = figures.used;
    input.cache_limit_bytes = figures.limit;
  }
  // Taking the flag clears it, so one restart of the feed shows up in a single self-check and not
  // in the following ones.
  input.cursor_reset = service.feed_reset().take();
  input.data_dir = service.data_dir();
  if (auto problem = service.data_folder().problem()) {
    input.data_dir_problem = problem_text(*problem, service.data_dir());
  }
  co_return input;
}

asio::awaitable<Result<DoctorReport>> doctor(std::shared_ptr<Service> service, bool send) {
  auto found = co_await entry_for_storage(*service, std::nullopt);
  if (!found) co_return std::move(found).error();
  std::shared_ptr<StorageEntry> entry = std::move(found).value();
  // The reference relies on the shared pointer above, which holds the storage's entry across the
  // awaits below.
  client::ApiClient& client = *entry->client;

  // The drive slot is let go when this call returns, so it is not held while the other facts are
  // gathered.
  DriveFacts drive = co_await drive_facts(*service);
  diagnostics::LocalCheckInput facts = co_await gather_local_facts(*service, client, drive);

  DoctorReport report = co_await diagnostics::run_checks(client, entry->config.tenant);
  // The facts move into the closure here and must not be read in this function afterwards.
  auto local = [facts = std::move(facts)] { return diagnostics::local_checks(facts); };
  diagnostics::CheckList local_results = co_await runtime::spawn_blocking(std::move(local));
  for (auto& check : local_results) report.checks.push_back(std::move(check));

  // It starts programs: on the pool, and a run that ends abnormally adds
  // nothing.
  auto encryption = [] {
    std::optional<diagnostics::DoctorCheck> out;
    try {
      out = diagnostics::check_disk_encryption();
    } catch (const std::exception&) {
    }
    return out;
  };
  std::optional<diagnostics::DoctorCheck> encrypted =
      co_await runtime::spawn_blocking(std::move(encryption));
  if (encrypted) report.checks.push_back(std::move(*encrypted));

  if (std::optional<api::Policy> policy = service->policy()->get()) {
    for (auto& check :
         diagnostics::check_second_factor(*policy, service->platform(), Timestamp::now())) {
      report.checks.push_back(std::move(check));
    }
  }

  // Without a sign-in the upload is skipped and the report still returned as a success; a failed
  // upload returns its error in place of the report.
  if (send && co_await client.is_signed_in()) {
    diagnostics::SecretMask known = co_await diagnostics::held_secrets(*service);
    Status sent =
        co_await diagnostics::send_diagnostics(client, report.checks, service->platform(),
                                               logs_dir(service->data_dir()), std::move(known));
    if (!sent) co_return std::move(sent).error();
  }
  co_return report;
}

std::string overall_status(const diagnostics::CheckList& checks) {
  bool warn = false;
  for (const auto& check : checks) {
    // Skipped before both tests, so this check can cause neither "fail" nor "warn": a list where
    // it alone failed gives "ok".
    if (check.id == "disk_encryption") continue;
    if (check.status == diagnostics::CheckStatus::Fail) return "fail";
    // A warning is only remembered, because a failure may still follow: warn then fail gives
    // "fail". An empty list gives "ok".
    if (check.status == diagnostics::CheckStatus::Warn) warn = true;
  }
  return warn ? "warn" : "ok";
}

}  // namespace bm::loops
