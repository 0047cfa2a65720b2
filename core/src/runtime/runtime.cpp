#include "runtime/runtime.h"

#include <openssl/crypto.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace bm::runtime {
namespace {

thread_local bool t_on_runtime = false;
std::atomic<Runtime*> g_runtime{nullptr};
std::once_flag g_once;

struct ThreadStart {
  boost::asio::io_context* ctx;
  // The thread's name as tools show it (at most 15 bytes).
  char name[16];
};

// Runtime threads inside run(); the exit handler waits for them to leave.
std::atomic<int> g_running{0};

void* run_thread(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  boost::asio::io_context* ctx = start->ctx;
  pthread_setname_np(pthread_self(), start->name);
  delete start;
  t_on_runtime = true;
  // The workers write to network sockets: a write to a closed connection
  // must fail with EPIPE, not end the process.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
  ctx->run();
  g_running.fetch_sub(1);
  // The runtime stops only as the process exits. The thread stays parked
  // rather than end: an ending thread runs the libraries' per-thread
  // clean-up (OpenSSL's among them) while the exiting main thread is
  // tearing down the same libraries, which crashed or freed twice.
  for (;;) pause();
}

// At the process's exit (a host returning from main while a pass runs), the
// runtime's threads are stopped before the static objects and the libraries'
// own state they use are torn down: each ends the handler it is in, and the
// exit waits for that a little while.
void stop_threads_at_exit() {
  Runtime* rt = g_runtime.load(std::memory_order_acquire);
  if (rt == nullptr) return;
  rt->stop();
  const int own = t_on_runtime ? 1 : 0;
  for (int waited_ms = 0; g_running.load() > own && waited_ms < 2000; ++waited_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Starts a detached thread with an 8 MiB stack that runs `ctx` for the life of
// the process, named `name` and its number (so that a profile or `top -H`
// tells the workers from the blocking pool).
void start_thread(boost::asio::io_context& ctx, const char* name, int number) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, Runtime::kStackBytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  auto* start = new ThreadStart{&ctx, {}};
  std::snprintf(start->name, sizeof start->name, "%s%d", name, number);
  g_running.fetch_add(1);
  int rc = pthread_create(&thread, &attr, run_thread, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    g_running.fetch_sub(1);
    delete start;
    std::fprintf(stderr, "bm_core: cannot start a runtime thread (%d)\n", rc);
    std::abort();
  }
}

}  // namespace

// OpenSSL keeps its state to the end of the process rather than free it in
// an exit handler of its own while a runtime thread still hashes or, leaving,
// frees its thread state. The choice holds only in the process's first call
// into OpenSSL, so it is made as the library loads.
[[maybe_unused]] const int g_openssl_kept = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);

Runtime::Runtime()
    : workers_guard_(boost::asio::make_work_guard(workers_)),
      blocking_guard_(boost::asio::make_work_guard(blocking_)) {
  // OpenSSL keeps its state to the end of the process rather than free it in
  // an exit handler of its own while a runtime thread still hashes.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  for (int i = 0; i < kWorkers; ++i) start_thread(workers_, "bm-worker", i);
  for (int i = 0; i < kBlockingThreads; ++i) start_thread(blocking_, "bm-blocking", i);
}

Runtime& Runtime::instance() {
  std::call_once(g_once, [] {
    // Deliberately leaked: the threads run until the process ends.
    g_runtime.store(new Runtime(), std::memory_order_release);
    std::atexit(stop_threads_at_exit);
  });
  return *g_runtime.load(std::memory_order_acquire);
}

Runtime* Runtime::existing() { return g_runtime.load(std::memory_order_acquire); }

bool Runtime::on_runtime_thread() { return t_on_runtime; }

}  // namespace bm::runtime
