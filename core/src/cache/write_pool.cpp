/*
 * Runs the threads that seal and write blocks for the attached pipelines. One mutex guards both
 * the pool and the pipelines' shared state: a thread claims a job under it, works without it, and
 * takes it again to record the outcome.
 */
#include "cache/write_pool.h"

#include <algorithm>
#include <system_error>

#include "cache/write_pipeline.h"

namespace bm::cache {

WritePool::WritePool(size_t threads) : wanted_(std::max<size_t>(threads, 1)) {}

WritePool::~WritePool() {
  {
    std::unique_lock lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (auto& t : threads_) t.join();
}

// Tops the threads up to the wanted number, so a later attach tries again for those that failed to
// start.
bool WritePool::attach_locked(WritePipeline* p) {
  while (threads_.size() < wanted_) {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      // Fewer threads do too; without any, the pipelines work alone.
      break;
    }
  }
  if (threads_.empty()) return false;
  attached_.push_back(p);
  return true;
}

void WritePool::detach_locked(WritePipeline* p) {
  auto at = std::find(attached_.begin(), attached_.end(), p);
  if (at != attached_.end()) attached_.erase(at);
}

void WritePool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    WritePipeline* p = nullptr;
    WritePipeline::Job job;
    // Writes first: each frees a buffer its file's owner may wait for.
    auto find = [&] {
      const size_t count = attached_.size();
      for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < count; ++k) {
          // With three pipelines and turn_ at 3, the search begins at 3 % 3 = 0. With none
          // attached the loop is skipped, so nothing is divided by zero.
          const size_t at = (turn_ + k) % count;
          WritePipeline* q = attached_[at];
          if (pass == 0 ? q->take_write_locked(job) : q->take_seal_locked(job)) {
            p = q;
            turn_ = at + 1;
            return true;
          }
        }
      }
      return false;
    };
    // The predicate itself claims the job, setting `p` and marking the buffer before the mutex is
    // released, so two threads cannot take the same step.
    work_.wait(lock, [&] { return stop_ || find(); });
    if (p == nullptr) return;  // stopped, with no pipeline left to serve
    lock.unlock();
    Status st = p->run(job);
    lock.lock();
    p->done_locked(job, std::move(st));
  }
}

}  // namespace bm::cache
