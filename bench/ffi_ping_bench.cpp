// The cost of one command through the C interface: bm_call of {"cmd":"ping"}
// on the real shared library, from one and from several calling threads.
//
// Every finished command logs a line to standard output; run with stdout sent
// to /dev/null (and --benchmark_out=FILE for the figures) to leave the terminal
// out of the measurement.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"

namespace {

using StartFn = char* (*)(const char*, const char*, const char*);
using CallFn = char* (*)(const char*);
using FreeFn = void (*)(char*);

struct Lib {
  CallFn call = nullptr;
  FreeFn free = nullptr;
};

const Lib& lib() {
  static const Lib l = [] {
    Lib out;
    void* h = ::dlopen(BM_FFI_LIB, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      std::fprintf(stderr, "dlopen %s: %s\n", BM_FFI_LIB, ::dlerror());
      std::exit(1);
    }
    auto start = reinterpret_cast<StartFn>(::dlsym(h, "bm_start"));
    out.call = reinterpret_cast<CallFn>(::dlsym(h, "bm_call"));
    out.free = reinterpret_cast<FreeFn>(::dlsym(h, "bm_free"));
    std::string root = (std::filesystem::temp_directory_path() / "bm_ping_bench_XXXXXX").string();
    if (::mkdtemp(root.data()) == nullptr) std::exit(1);
    // 32 zero bytes.
    char* reply = start(root.c_str(), "bench", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    if (std::strstr(reply, "\"started\":true") == nullptr) {
      std::fprintf(stderr, "bm_start: %s\n", reply);
      std::exit(1);
    }
    out.free(reply);
    return out;
  }();
  return l;
}

constexpr const char* kPing = R"({"cmd":"ping"})";

void ping_once(const Lib& l) {
  char* reply = l.call(kPing);
  benchmark::DoNotOptimize(reply);
  if (reply[6] != 't') {  // {"ok":true...
    std::fprintf(stderr, "ping: %s\n", reply);
    std::abort();
  }
  l.free(reply);
}

// One calling thread; each call timed on its own, reported as median and p99.
void BM_PingLatency(benchmark::State& state) {
  const Lib& l = lib();
  std::vector<double> us;
  us.reserve(1 << 20);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ping_once(l);
    auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}
BENCHMARK(BM_PingLatency)->MinTime(2.0);

// Times each call of `once` in the benchmark's loop and reports the calls
// per second and each thread's median and p99 call, averaged over the
// threads.
template <class F>
void timed_calls(benchmark::State& state, F once) {
  std::vector<double> us;
  us.reserve(1 << 20);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    once();
    us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetItemsProcessed(state.iterations());
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] =
      benchmark::Counter(us[us.size() / 2], benchmark::Counter::kAvgThreads);
  state.counters["p99_us"] =
      benchmark::Counter(us[us.size() * 99 / 100], benchmark::Counter::kAvgThreads);
}

// Calls per second with several threads calling at once.
void BM_PingThroughput(benchmark::State& state) {
  const Lib& l = lib();
  timed_calls(state, [&l] { ping_once(l); });
}
BENCHMARK(BM_PingThroughput)->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->MinTime(2.0);

// The floor of any hand-off: an empty function posted to a two-thread
// io_context and a std::promise that the caller waits on (two thread wake-ups).
boost::asio::io_context& floor_context() {
  static boost::asio::io_context ctx(2);
  static auto guard = boost::asio::make_work_guard(ctx);
  static std::vector<std::thread> workers = [] {
    std::vector<std::thread> t;
    for (int i = 0; i < 2; ++i) t.emplace_back([] { ctx.run(); });
    for (auto& th : t) th.detach();
    return t;
  }();
  return ctx;
}

void hand_off_once() {
  std::promise<void> done;
  auto fut = done.get_future();
  boost::asio::post(floor_context(), [&done] { done.set_value(); });
  fut.get();
}

// The floor's round trip timed call by call, as BM_PingLatency.
void BM_HandOffLatency(benchmark::State& state) {
  floor_context();
  std::vector<double> us;
  us.reserve(1 << 20);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    hand_off_once();
    auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}
BENCHMARK(BM_HandOffLatency)->MinTime(2.0);

// The floor's calls per second from as many threads as BM_PingThroughput.
void BM_HandOffFloor(benchmark::State& state) {
  floor_context();
  timed_calls(state, [] { hand_off_once(); });
}
BENCHMARK(BM_HandOffFloor)->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->MinTime(2.0);

// One log line of a finished command, as the core writes it to stdout.
void BM_LogLine(benchmark::State& state) {
  bm::log::install();
  for (auto _ : state) {
    bm::log::info("bm_core_ffi", "команда выполнена", {{"cmd", "ping"}, {"ms", "0"}});
  }
}
BENCHMARK(BM_LogLine);

}  // namespace

BENCHMARK_MAIN();
