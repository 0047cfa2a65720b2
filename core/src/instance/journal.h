#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json/time.h"
#include "runtime/async_lock.h"

namespace bm {

// One line of the activity journal: when, which source, the text for the user.
struct JournalEntry {
  Timestamp at;
  std::string kind;
  std::string text;

  // {"at": "...+00:00", "kind": ..., "text": ...}
  nlohmann::json to_value() const;
};

// The in-memory journal of notable events of one instance: the newest 100
// entries, oldest first. Pushes and reads from many tasks are serialised by an
// awaitable mutex; the clock is read under it, so the order of entries is the
// order of their times.
class ActivityJournal {
 public:
  static constexpr size_t kCapacity = 100;

  using Clock = Timestamp (*)();
  explicit ActivityJournal(Clock clock = &Timestamp::now) : clock_(clock) {}

  boost::asio::awaitable<void> push(std::string_view kind, std::string text);
  // The newest `count` entries, newest first, as a JSON array of copies.
  boost::asio::awaitable<nlohmann::json> newest(size_t count);

 private:
  Clock clock_;
  runtime::AsyncMutex mutex_;
  std::deque<JournalEntry> entries_;
};

}  // namespace bm
