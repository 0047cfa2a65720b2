/*
 * Checks that a queue fed by several callers writes every line, in each caller's order, on a
 * thread of its own. The queue is given two callbacks, one to format an event and one to write a
 * batch of text, and the test collects what they produce. That collection is shared with the
 * writing thread, so it is read under its mutex until the queue has been destroyed.
 */
#include "log/line_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bm::log {
namespace {

// Formats an event as "target message" and keeps every written line.
struct Collected {
  std::mutex m;
  std::vector<std::string> lines;
  size_t batches = 0;

  LineQueue::Format format() {
    return [](const QueuedEvent& e, std::string& out) {
      out += e.target;
      out += ' ';
      out += e.message;
      out += '\n';
    };
  }
  // The callback keeps a pointer to this object, so a Collected must be declared before its queue
  // and outlive it. The pause comes before the lock, so a slow write does not hold up a test
  // reading the lines.
  LineQueue::Write write(std::chrono::microseconds pause = {}) {
    return [this, pause](std::string_view text) {
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
      std::lock_guard g(m);
      ++batches;
      // One call may bring several lines, so the text is split at the newlines that format()
      // added.
      std::istringstream in{std::string(text)};
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    };
  }
};

QueuedEvent event(std::string target, std::string message) {
  QueuedEvent e;
  e.target = std::move(target);
  e.message = std::move(message);
  return e;
}

TEST(LineQueue, EveryLineWrittenInEachCallersOrder) {
  Collected c;
  constexpr int kThreads = 8;
  // More than the queue holds, behind a slow writer: callers wait, none is dropped.
  constexpr int kEach = LineQueue::kMaxWaiting / 2;
  {
    // Eight threads push half of kMaxWaiting each, four times what may wait at once. The inner
    // scope ends the queue before the lines are read without a lock.
    LineQueue q(c.format(), c.write(std::chrono::microseconds(200)));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&q, t] {
        for (int i = 0; i < kEach; ++i) q.push(event(std::to_string(t), std::to_string(i)));
      });
    }
    for (auto& th : threads) th.join();
    // Flushing after the joins means that every push is already in the queue and is covered by the
    // wait.
    q.flush();
    std::lock_guard g(c.m);
    ASSERT_EQ(c.lines.size(), size_t{kThreads} * kEach);
  }
  std::map<int, int> next;
  for (const std::string& line : c.lines) {
    int t = std::stoi(line.substr(0, line.find(' ')));
    int i = std::stoi(line.substr(line.find(' ') + 1));
    // The map starts each thread at 0, so a lost, repeated or swapped line breaks the count for
    // that thread.
    EXPECT_EQ(i, next[t]) << line;
    next[t] = i + 1;
  }
  // Lines that come together are written together.
  EXPECT_LT(c.batches, c.lines.size());
}

TEST(LineQueue, FlushWaitsForTheLinesBeforeIt) {
  Collected c;
  LineQueue q(c.format(), c.write());
  for (int round = 0; round < 50; ++round) {
    q.push(event("t", std::to_string(round)));
    q.flush();
    std::lock_guard g(c.m);
    ASSERT_EQ(c.lines.size(), size_t(round) + 1);
    EXPECT_EQ(c.lines.back(), "t " + std::to_string(round));
  }
  q.flush();  // nothing waiting: returns at once
}

TEST(LineQueue, EndingWritesWhatWaits) {
  Collected c;
  {
    LineQueue q(c.format(), c.write());
    for (int i = 0; i < 100; ++i) q.push(event("t", std::to_string(i)));
  }
  // No flush came before this: the destructor alone must write the 100 lines, and afterwards no
  // thread is left to lock against.
  EXPECT_EQ(c.lines.size(), 100u);
}

// A line after a pause longer than the linger wakes the sleeping thread.
TEST(LineQueue, SleepingThreadWakesForALine) {
  Collected c;
  LineQueue q(c.format(), c.write());
  q.push(event("t", "first"));
  q.flush();
  std::this_thread::sleep_for(LineQueue::kLinger * 5);
  q.push(event("t", "second"));
  // Polling for about a second replaces flush(), which might wake the thread itself; here push()
  // must do it. The lock is released before each sleep so that the writer can add its line.
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard g(c.m);
      if (c.lines.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard g(c.m);
  EXPECT_EQ(c.lines, (std::vector<std::string>{"t first", "t second"}));
}

}  // namespace
}  // namespace bm::log
