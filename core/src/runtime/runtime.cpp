#include "runtime/runtime.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace bm::runtime {
namespace {

thread_local bool t_on_runtime = false;
std::atomic<Runtime*> g_runtime{nullptr};
std::once_flag g_once;

struct ThreadStart {
  boost::asio::io_context* ctx;
};

void* run_thread(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  boost::asio::io_context* ctx = start->ctx;
  delete start;
  t_on_runtime = true;
  ctx->run();
  return nullptr;
}

// Starts a detached thread with an 8 MiB stack that runs `ctx` for the life of
// the process.
void start_thread(boost::asio::io_context& ctx) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, Runtime::kStackBytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  auto* start = new ThreadStart{&ctx};
  int rc = pthread_create(&thread, &attr, run_thread, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    std::fprintf(stderr, "bm_core: cannot start a runtime thread (%d)\n", rc);
    std::abort();
  }
}

}  // namespace

Runtime::Runtime()
    : workers_guard_(boost::asio::make_work_guard(workers_)),
      blocking_guard_(boost::asio::make_work_guard(blocking_)) {
  for (int i = 0; i < kWorkers; ++i) start_thread(workers_);
  for (int i = 0; i < kBlockingThreads; ++i) start_thread(blocking_);
}

Runtime& Runtime::instance() {
  std::call_once(g_once, [] {
    // Deliberately leaked: the threads run until the process ends.
    g_runtime.store(new Runtime(), std::memory_order_release);
  });
  return *g_runtime.load(std::memory_order_acquire);
}

Runtime* Runtime::existing() { return g_runtime.load(std::memory_order_acquire); }

bool Runtime::on_runtime_thread() { return t_on_runtime; }

}  // namespace bm::runtime
