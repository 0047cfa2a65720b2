#include "pairs/pair_worker.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <random>

#include "instance/client_for_storage.h"
#include "instance/network.h"
#include "instance/service.h"
#include "log/log.h"
#include "pairs/pass_report.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "settings/data_dir.h"
#include "sync/pair_handle.h"
#include "sync/pass.h"
#include "sync/watcher.h"

namespace bm::pairs {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kTarget = "bm_core::service";
// Notices that may wait for the worker; more are dropped.
constexpr unsigned kMaxNotices = 4;

enum class Wake { None, Stop, Kick, Notice, Tick };

// What woke the worker, shared with the watcher's thread and the two tasks
// that wait on the pair's signals. Every reason is a flag (or, for notices,
// a count of at most four) that the worker takes; the bell only tells it to
// look, so a ring that finds the bell already rung is not lost.
class Wakeups {
 public:
  explicit Wakeups(asio::any_io_executor ex) : bell_(ex, 1) {}

  void stop() {
    set([this] { stopped_ = true; });
  }
  void kick() {
    set([this] { kicked_ = true; });
  }
  void notice() {
    set([this] { notices_ = std::min(notices_ + 1, kMaxNotices); });
  }
  bool stopped() {
    std::lock_guard g(m_);
    return stopped_;
  }

  // Takes one ready reason: the stop first, else one of the others at random.
  Wake take(bool tick_due, std::minstd_rand& rng) {
    std::lock_guard g(m_);
    if (stopped_) return Wake::Stop;
    Wake ready[3];
    size_t n = 0;
    if (kicked_) ready[n++] = Wake::Kick;
    if (notices_ > 0) ready[n++] = Wake::Notice;
    if (tick_due) ready[n++] = Wake::Tick;
    if (n == 0) return Wake::None;
    Wake w = ready[std::uniform_int_distribution<size_t>(0, n - 1)(rng)];
    if (w == Wake::Kick) kicked_ = false;
    if (w == Wake::Notice) --notices_;
    return w;
  }

  // Returns when the bell rings or at `deadline`, whichever is first.
  asio::awaitable<void> wait(Clock::time_point deadline) {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await (bell_.async_receive(asio::as_tuple(asio::use_awaitable)) ||
              timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  }

 private:
  template <class F>
  void set(F f) {
    {
      std::lock_guard g(m_);
      f();
    }
    bell_.try_send(boost::system::error_code{});
  }

  std::mutex m_;
  bool stopped_ = false;
  bool kicked_ = false;
  unsigned notices_ = 0;
  asio::experimental::concurrent_channel<void(boost::system::error_code)> bell_;
};

struct Worker {
  std::shared_ptr<Service> service;
  std::string id;
  sync::PairHandle handle;
  WorkerOptions options;
  std::shared_ptr<Wakeups> wakeups;
  std::unique_ptr<sync::FolderWatcher> watcher;
  bool watcher_failure_logged = false;
};

// Starts a watcher on the pair's folder (walking the tree on the blocking
// pool); a failure is logged once until a watcher starts again.
asio::awaitable<void> ensure_watcher(Worker& w) {
  if (w.watcher && w.watcher->watched() > 0) co_return;
  std::filesystem::path root = w.handle.engine->local_root();
  auto wakeups = w.wakeups;
  auto quiet = w.options.quiet;
  auto start = [root, wakeups, quiet] {
    return sync::FolderWatcher::start(root, quiet, [wakeups] { wakeups->notice(); });
  };
  auto old = std::move(w.watcher);
  auto restart = [start = std::move(start), old = std::move(old)]() mutable {
    old.reset();
    return start();
  };
  auto started = co_await runtime::spawn_blocking(std::move(restart));
  if (started) {
    w.watcher = std::move(started).value();
    w.watcher_failure_logged = false;
    co_return;
  }
  if (!w.watcher_failure_logged) {
    w.watcher_failure_logged = true;
    log::warn(kTarget, "наблюдение за папкой: " + started.error().display(), {{"pair", w.id}});
  }
}

asio::awaitable<void> delayed_kick(std::shared_ptr<runtime::Signal> kick,
                                   std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  kick->notify();
}

asio::awaitable<void> watch_stop(std::shared_ptr<runtime::Signal> stop,
                                 std::shared_ptr<Wakeups> wakeups) {
  co_await stop->wait();
  wakeups->stop();
}

asio::awaitable<void> watch_kicks(std::shared_ptr<runtime::Signal> kick,
                                  std::shared_ptr<Wakeups> wakeups) {
  for (;;) {
    co_await kick->wait();
    // The worker's last notification lets this task end.
    if (wakeups->stopped()) co_return;
    wakeups->kick();
  }
}

asio::awaitable<bool> may_run(Worker& w) {
  if (network_paused(*w.service)) co_return false;
  bool paused = co_await pair_is_paused(*w.service, w.id);
  co_return !paused;
}

// One pass with its report; `report` false for the first pass after start.
asio::awaitable<void> run_pass(Worker& w, bool full, bool report) {
  if (w.options.on_pass) w.options.on_pass(full);
  auto started = Clock::now();
  auto stats = co_await sync::sync_pass(w.handle.engine, full);
  // A pair stopped meanwhile ran nothing; its worker is about to end.
  if (w.handle.engine->retired()) {
    if (w.options.on_pass_done) w.options.on_pass_done();
    co_return;
  }
  if (!stats) {
    log::warn(kTarget, "сверка: " + stats.error().display(), {{"pair", w.id}});
    if (report) {
      runtime::spawn_detached("delayed_kick", delayed_kick(w.handle.kick, w.options.retry));
    }
  } else if (report) {
    bool kick_later = co_await report_pass(*w.service, w.id, w.handle.engine->config().remote_title,
                                           std::move(stats).value(), Clock::now() - started);
    if (kick_later) {
      runtime::spawn_detached("delayed_kick", delayed_kick(w.handle.kick, w.options.retry));
    }
  }
  co_await ensure_watcher(w);
  if (w.options.on_pass_done) w.options.on_pass_done();
}

asio::awaitable<void> pair_worker(std::shared_ptr<Worker> w) {
  runtime::spawn_detached("pair_stop", watch_stop(w->handle.stop, w->wakeups));
  runtime::spawn_detached("pair_kicks", watch_kicks(w->handle.kick, w->wakeups));
  std::minstd_rand rng(std::random_device{}());

  // The interval's first tick comes at once: the first pass, unreported.
  auto next_tick = Clock::now() + w->options.daily;
  if (!w->wakeups->stopped()) {
    bool run = co_await may_run(*w);
    if (run) co_await run_pass(*w, true, false);
  }

  for (;;) {
    auto now = Clock::now();
    bool tick_due = now >= next_tick;
    Wake wake = w->wakeups->take(tick_due, rng);
    if (wake == Wake::Stop) break;
    if (wake == Wake::None) {
      co_await w->wakeups->wait(next_tick);
      continue;
    }
    if (wake == Wake::Tick) {
      // Ticks keep to the start's rhythm; ticks missed meanwhile are one.
      while (next_tick <= now) next_tick += w->options.daily;
    }
    bool run = co_await may_run(*w);
    if (!run) continue;
    co_await run_pass(*w, wake != Wake::Notice, true);
  }

  // The kick task waits on the pair's kick signal; one more notification
  // lets it see the stop and end.
  w->handle.kick->notify();
  auto watcher = std::move(w->watcher);
  auto let_go = [watcher = std::move(watcher)]() mutable { watcher.reset(); };
  co_await runtime::spawn_blocking(std::move(let_go));
}

}  // namespace

asio::awaitable<bool> pair_is_paused(Service& service, std::string pair_id) {
  auto settings = co_await service.settings().read();
  for (const auto& pair : settings->pairs) {
    if (pair.id == pair_id) co_return pair.paused;
  }
  co_return false;
}

asio::awaitable<Status> start_pair(std::shared_ptr<Service> service, PairConfig config,
                                   WorkerOptions options) {
  auto client = co_await client_for_storage(*service, config.storage_key);
  if (!client) co_return std::move(client).error();
  std::string label;
  {
    auto settings = co_await service->settings().read();
    label = device_name(*settings);
  }
  auto open = [&] {
    return sync::PairEngine::open(*client, service->policy(), config, sync_dir(service->data_dir()),
                                  label);
  };
  auto engine = co_await runtime::spawn_blocking(std::move(open));
  if (!engine) co_return std::move(engine).error();

  auto w = std::make_shared<Worker>();
  w->service = service;
  w->id = config.id;
  w->handle.engine = std::move(engine).value();
  w->options = std::move(options);
  w->wakeups = std::make_shared<Wakeups>(runtime::Runtime::instance().executor());
  co_await ensure_watcher(*w);

  auto handle = std::make_shared<sync::PairHandle>(w->handle);
  runtime::spawn_detached("pair_worker", pair_worker(std::move(w)));

  std::shared_ptr<sync::PairHandle> replaced = co_await service->pairs().put(config.id, handle);
  // Two workers must never share one pair's database.
  if (replaced) co_await sync::stop_pair_worker(*replaced, false);
  co_return Status{};
}

}  // namespace bm::pairs
