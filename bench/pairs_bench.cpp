// The pair worker against the devserver:
// - ten idle pairs watching 10,000 folders in all, over a minute: the
//   process's CPU time and context switches (its wake-ups) in that time;
// - from the last write of a local burst to the start of its pass;
// - pair_sync with wait, through bm_call, for an unchanged 10,000-file pair;
// - the first sync of 10,000 small local files with the change feed running.
//
//   BM_PAIRS_IDLE_SECONDS=60   length of the idle measurement
//   BM_PAIRS_UPLOAD_FILES=10000   files of the first upload sync
//   BM_PAIRS_NO_LOOPS=1   the first sync without the storage's loops (no
//                         change feed beside it), against the anchor alone
//   BM_PAIRS_REQUEST_LOG=FILE   the first sync's requests as the devserver
//                         received them, one line a request (method, target,
//                         header and body bytes, header names)

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "client/ops/nodes.h"
#include "core/support/instance_fixture.h"
#include "core/support/run.h"
#include "core/support/worker_rig.h"
#include "instance/service.h"
#include "pairs/pair_worker.h"
#include "sync/pair_handle.h"

namespace {

namespace fs = std::filesystem;
using bm::test::run;
using Clock = std::chrono::steady_clock;

size_t env_or(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::strtoull(v, nullptr, 10) : fallback;
}

struct Usage {
  double cpu_s;
  long switches;
};

Usage usage() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return {static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
              static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_nvcsw + u.ru_nivcsw};
}

// CPU seconds a process (the devserver) has used so far; 0 when unreadable.
double process_cpu_s(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // utime and stime are the 14th and 15th fields; the text after ") " starts at the 3rd.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The connections the devserver has accepted so far (both listeners).
double accepted_connections(bm::test::InstanceFixture& fx) {
  auto answer = fx.drive().server().control().send("GET", "/connections").json();
  return answer.is_object() ? answer.value("accepted", 0.0) : 0.0;
}

// The requests as the devserver received them, one line a request: method,
// target, header and body sizes, then the header names in order; for
// comparing what two clients send.
void write_request_log(const char* path, const std::vector<bm::test::Logged>& requests) {
  std::ofstream out(path);
  for (const auto& r : requests) {
    size_t header_bytes = 0;
    std::string names;
    for (const auto& h : r.headers) {
      header_bytes += h.name.size() + h.value.size() + 4;
      names += " " + h.name;
    }
    out << r.method << ' ' << r.target << " headers " << header_bytes << " body " << r.body_size
        << names << '\n';
  }
}

fs::path temp_dir(const char* stem) {
  std::string templ = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  return ::mkdtemp(templ.data());
}

// Pass starts as the worker reports them.
struct PassLog {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Clock::time_point> at;
  // Options whose hook keeps the log alive as long as a worker may call it.
  static bm::pairs::WorkerOptions options(std::shared_ptr<PassLog> log) {
    bm::pairs::WorkerOptions o;
    o.on_pass = [log](bool) {
      std::lock_guard g(log->m);
      log->at.push_back(Clock::now());
      log->cv.notify_all();
    };
    return o;
  }
  bool wait(size_t n, std::chrono::seconds limit) {
    std::unique_lock g(m);
    return cv.wait_for(g, limit, [&] { return at.size() >= n; });
  }
};

std::optional<std::string> add_pair(bm::test::InstanceFixture& fx, const std::string& id,
                                    const fs::path& local, const std::string& remote,
                                    bm::SyncDirection direction, bm::pairs::WorkerOptions options) {
  bm::PairConfig c;
  c.id = id;
  c.storage_key = "main";
  c.local_path = local.string();
  c.remote_root_id = remote;
  c.remote_title = id;
  c.direction = direction;
  auto service = fx.service();
  auto saved = run(service->change_settings([c](bm::Settings& s) { s.pairs.push_back(c); }));
  if (!saved) return saved.error().display();
  auto started = run(bm::pairs::start_pair(service, c, std::move(options)));
  if (!started) return started.error().display();
  return std::nullopt;
}

void BM_TenIdlePairs(benchmark::State& state) {
  const size_t seconds = env_or("BM_PAIRS_IDLE_SECONDS", 60);
  bm::test::InstanceFixture fx;
  if (!fx.ok()) {
    state.SkipWithError(fx.error().c_str());
    return;
  }
  fs::path dir = temp_dir("bmidle");
  auto log = std::make_shared<PassLog>();
  PassLog& passes = *log;
  for (int p = 0; p < 10; ++p) {
    fs::path local = dir / ("pair" + std::to_string(p));
    for (int f = 0; f < 999; ++f)
      fs::create_directories(local / ("d" + std::to_string(f / 100)) / std::to_string(f));
    // Download only: the local folders are not sent, so bringing up ten
    // pairs costs ten listings of one empty server folder.
    auto error = add_pair(fx, "idle" + std::to_string(p), local, fx.node_id("/"),
                          bm::SyncDirection::DownloadOnly, PassLog::options(log));
    if (error) {
      state.SkipWithError(error->c_str());
      return;
    }
  }
  passes.wait(10, std::chrono::seconds(60));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (auto _ : state) {
    Usage before = usage();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Usage after = usage();
    state.counters["cpu_ms"] = (after.cpu_s - before.cpu_s) * 1000.0;
    state.counters["wakeups"] = static_cast<double>(after.switches - before.switches);
    state.counters["seconds"] = static_cast<double>(seconds);
  }
  bm::test::stop_all_pairs(*fx.service());
  fs::remove_all(dir);
}

void BM_BurstToPass(benchmark::State& state) {
  bm::test::InstanceFixture fx;
  if (!fx.ok()) {
    state.SkipWithError(fx.error().c_str());
    return;
  }
  auto folder =
      run(bm::client::create_folder(fx.drive().client(), {fx.node_id("/"), "burst", std::nullopt}));
  if (!folder) {
    state.SkipWithError(folder.error().display().c_str());
    return;
  }
  fs::path dir = temp_dir("bmburst");
  auto log = std::make_shared<PassLog>();
  PassLog& passes = *log;
  if (auto error =
          add_pair(fx, "burst", dir, folder->id, bm::SyncDirection::Both, PassLog::options(log))) {
    state.SkipWithError(error->c_str());
    return;
  }
  passes.wait(1, std::chrono::seconds(30));
  double total_ms = 0;
  int n = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::seconds(3));  // earlier passes settle
    size_t before;
    {
      std::lock_guard g(passes.m);
      before = passes.at.size();
    }
    for (int i = 0; i < 50; ++i) {
      std::ofstream(dir / ("f" + std::to_string(n) + "-" + std::to_string(i))) << "burst";
    }
    auto last = Clock::now();
    if (!passes.wait(before + 1, std::chrono::seconds(10))) {
      state.SkipWithError("no pass after the burst");
      break;
    }
    std::lock_guard g(passes.m);
    double ms = std::chrono::duration<double, std::milli>(passes.at[before] - last).count();
    state.SetIterationTime(ms / 1000.0);
    total_ms += ms;
    ++n;
  }
  state.counters["ms_to_pass"] = n > 0 ? total_ms / n : 0;
  bm::test::stop_all_pairs(*fx.service());
  fs::remove_all(dir);
}

void BM_PairSyncUnchanged(benchmark::State& state) {
  const size_t files = env_or("BM_PAIRS_SYNC_FILES", 10000);
  bm::test::InstanceFixture fx(nlohmann::json{{"children", {{"path", "big"}, {"count", files}}}});
  if (!fx.ok()) {
    state.SkipWithError(fx.error().c_str());
    return;
  }
  fs::path dir = temp_dir("bmpairsync");
  bm::pairs::WorkerOptions options;
  if (auto error = add_pair(fx, "big", dir, fx.node_id("/big"), bm::SyncDirection::Both, options)) {
    state.SkipWithError(error->c_str());
    return;
  }
  // The first pass (the worker's) fetches everything; wait for it.
  auto first = fx.reply({{"cmd", "pair_sync"}, {"id", "big"}, {"wait", true}});
  if (first.value("ok", false) != true) {
    state.SkipWithError(first.dump().c_str());
    return;
  }
  for (auto _ : state) {
    auto reply = fx.call({{"cmd", "pair_sync"}, {"id", "big"}, {"wait", true}});
    benchmark::DoNotOptimize(reply);
  }
  state.counters["files"] = static_cast<double>(files);
  bm::test::stop_all_pairs(*fx.service());
  fs::remove_all(dir);
}

// The first sync of many small local files into an empty server folder, with
// the storage's change feed running (each upload is a change, and the pair's
// wake-ups that arrive during the pass fold into one next pass): files per
// second of the first pass, our CPU seconds in it and the feed's polls.
// bench/first_sync_anchor.py gives the devserver's own pace for the same
// uploads, the bound of this figure.
void BM_FirstSyncUpload(benchmark::State& state) {
  const size_t files = env_or("BM_PAIRS_UPLOAD_FILES", 10000);
  const size_t bytes = 100;
  const bool loops = std::getenv("BM_PAIRS_NO_LOOPS") == nullptr;
  bm::test::InstanceFixture fx(nlohmann::json{{"folders", {"up"}}}, {bm::test::StorageSeed{"main"}},
                               nlohmann::json::object(), {}, loops);
  if (!fx.ok()) {
    state.SkipWithError(fx.error().c_str());
    return;
  }
  fs::path dir = temp_dir("bmfirstupload");
  for (size_t i = 0; i < files; ++i) {
    std::string name = std::to_string(100000 + i).substr(1);
    std::ofstream(dir / ("f" + name + ".txt")) << std::string(bytes - name.size(), 'x') << name;
  }
  fx.take_requests();
  const pid_t server_pid = fx.drive().server().pid();
  const double connections_before = accepted_connections(fx);
  for (auto _ : state) {
    Usage before = usage();
    const double server_before = process_cpu_s(server_pid);
    auto start = Clock::now();
    if (auto error = add_pair(fx, "up", dir, fx.node_id("/up"), bm::SyncDirection::Both, {})) {
      state.SkipWithError(error->c_str());
      break;
    }
    auto handle = run(fx.service()->pairs().find("up"));
    std::shared_ptr<bm::sync::PairEngine> engine = handle ? handle->engine : nullptr;
    if (!engine) {
      state.SkipWithError("the pair did not start");
      break;
    }
    while (engine->snapshot().cycles == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Usage after = usage();
    const auto status = engine->snapshot();
    state.SetIterationTime(seconds);
    state.counters["uploaded"] = static_cast<double>(status.uploaded_total);
    // A pass that sent fewer files than there are is no first-sync figure:
    // say so and why, so a short run is never read as a fast one.
    if (status.uploaded_total < files) {
      const std::string why = "the first pass sent " + std::to_string(status.uploaded_total) +
                              " of " + std::to_string(files) +
                              " files: " + status.last_error.value_or("no error reported");
      state.SkipWithError(why.c_str());
      break;
    }
    state.counters["files_per_s"] = static_cast<double>(status.uploaded_total) / seconds;
    state.counters["our_cpu_s"] = after.cpu_s - before.cpu_s;
    state.counters["server_cpu_s"] = process_cpu_s(server_pid) - server_before;
    state.counters["switches_per_file"] =
        static_cast<double>(after.switches - before.switches) / static_cast<double>(files);
  }
  // Less the control call that asks.
  state.counters["connections"] = accepted_connections(fx) - connections_before - 1;
  size_t polls = 0;
  size_t others = 0;
  const std::vector<bm::test::Logged> requests = fx.take_requests();
  if (const char* path = std::getenv("BM_PAIRS_REQUEST_LOG")) write_request_log(path, requests);
  for (const auto& request : requests) {
    if (request.target.find("/changes") != std::string::npos) {
      ++polls;
    } else {
      ++others;
    }
  }
  state.counters["feed_polls"] = static_cast<double>(polls);
  // The uploads' own three calls a file, and whatever else the pass asked.
  state.counters["requests_per_file"] = static_cast<double>(others) / static_cast<double>(files);
  bm::test::stop_all_pairs(*fx.service());
  fs::remove_all(dir);
}

BENCHMARK(BM_TenIdlePairs)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FirstSyncUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_BurstToPass)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairSyncUnchanged)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
