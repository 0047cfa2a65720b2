#pragma once

// The threads that seal and write the blocks of a cache's files, shared by
// every file being written (write_pipeline.h). One pool lives as long as its
// cache: its threads start with the first file that needs them, wait while
// no file has work for them, and are joined when the pool goes, which is
// when the cache and the last of its writers are gone.
//
// Each thread takes whatever work there is: writing the next block of a file
// whose next block is sealed and that no other thread is writing (a file is
// written one call at a time, as the kernel takes writes into one file), or
// else sealing the oldest block waiting in one of the files. Files take
// their turns, so a file with many blocks waiting does not hold up the
// others. A thread that has sealed a block often writes it next, while it is
// still in its processor's cache.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace bm::cache {

class WritePipeline;

class WritePool {
 public:
  static constexpr size_t kThreads = 3;

  explicit WritePool(size_t threads = kThreads);
  WritePool(const WritePool&) = delete;
  WritePool& operator=(const WritePool&) = delete;
  // Ends and joins the threads. No pipeline is attached any more: each holds
  // its pool.
  ~WritePool();

 private:
  friend class WritePipeline;

  // Under mutex_: makes the pool serve `p` from now on, starting the threads
  // when none runs yet. False when no thread could be started; `p` then does
  // its blocks itself.
  bool attach_locked(WritePipeline* p);
  // Under mutex_: `p` gets nothing more. Work of its own that a thread has
  // begun is not waited for here (the pipeline waits for it).
  void detach_locked(WritePipeline* p);
  // Wakes one thread for work just made possible.
  void wake() { work_.notify_one(); }

  void run();

  const size_t wanted_;
  // Guards the pool and the state that the attached pipelines share with
  // the threads.
  std::mutex mutex_;
  std::condition_variable work_;
  std::vector<WritePipeline*> attached_;
  // Where the next search for work begins among the attached pipelines.
  size_t turn_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace bm::cache
