#pragma once

// Log lines written by a thread of their own. Callers hand over events, which
// keep their time of taking and their order; the queue's thread formats them
// in that order and writes each batch in one call. A caller pays for copying
// its event in, never for formatting or writing it.
//
// The thread sleeps while nothing comes. After a batch it lingers for a short
// while before it sleeps, taking what came meanwhile without being woken, so
// that callers logging often never pay for a wake-up. A caller whose event
// finds too many waiting waits for the thread to make room: lines are never
// dropped and memory stays bounded.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "log/log.h"

namespace bm::log {

// One name=value pair of an event taken in.
struct OwnedField {
  std::string name;
  std::string value;
};

// One event taken in: everything its line needs.
struct QueuedEvent {
  std::chrono::system_clock::time_point at;
  Level level = Level::Info;
  std::string target;
  std::string message;
  std::vector<OwnedField> fields;
};

class LineQueue {
 public:
  // Appends the line of one event to `out` (with its line end).
  using Format = std::function<void(const QueuedEvent& event, std::string& out)>;
  // Writes one batch of whole lines.
  using Write = std::function<void(std::string_view lines)>;

  static constexpr size_t kMaxWaiting = 8192;
  static constexpr std::chrono::milliseconds kLinger{2};

  // Starts the queue's thread.
  LineQueue(Format format, Write write);
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;
  // Writes what is waiting, then ends the thread.
  ~LineQueue();

  // Takes one event; thread-safe. Events taken by one thread are written in
  // the order it gave them, and events of all threads in the order taken.
  void push(QueuedEvent event);
  // Returns once every event taken before the call is written.
  void flush();

 private:
  void run();

  const Format format_;
  const Write write_;
  std::mutex mutex_;
  std::condition_variable wake_;     // the thread waits on it
  std::condition_variable written_;  // callers of flush() and full pushes wait on it
  std::vector<QueuedEvent> waiting_;
  uint64_t taken_ = 0;      // events pushed
  uint64_t written_n_ = 0;  // events written
  bool sleeping_ = false;   // the thread waits with no time limit: a push wakes it
  bool hurry_ = false;      // a flush or a full queue waits for the thread
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace bm::log
