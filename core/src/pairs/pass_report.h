#pragma once

// What the pair worker leaves behind after a pass that gave its totals: the
// telemetry events, the activity journal's entries, the info log line and
// whether the pass is tried again later. A pass without work and without
// errors leaves no trace.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sync/action.h"

namespace bm {

class Service;

namespace pairs {

// At most this many "conflict" events per pass.
inline constexpr size_t kMaxConflictEvents = 20;

struct JournalLine {
  std::string kind;  // "sync", "skip" or "error"
  std::string text;
  bool operator==(const JournalLine&) const = default;
};

// One telemetry event to make: its kind and, for the totals, count and window.
struct EventPlan {
  std::string type;
  uint64_t count = 0;     // 0: none
  uint64_t window_s = 0;  // 0: none
  bool operator==(const EventPlan&) const = default;
};

struct PassReport {
  std::vector<EventPlan> events;
  std::vector<JournalLine> journal;
  bool info_log = false;    // "сверка выполнена" with the totals
  bool kick_later = false;  // the pass had errors: a full pass after the retry delay
  bool operator==(const PassReport&) const = default;
};

// The report of a pass of the pair titled `title` that lasted `elapsed`: its
// window is the whole seconds, at least 1 and at most 86400. Pure.
PassReport plan_pass_report(std::string_view title, const sync::PassStats& stats,
                            std::chrono::nanoseconds elapsed);

// Writes the report: the events into the service's telemetry queue (one that
// cannot be made is left out; one that cannot be recorded is logged "телеметрия:
// событие не записано: {}" and the next follows), the journal entries, the
// info line. Gives whether the pass wants the later kick.
boost::asio::awaitable<bool> report_pass(Service& service, std::string pair_id, std::string title,
                                         sync::PassStats stats, std::chrono::nanoseconds elapsed);

}  // namespace pairs
}  // namespace bm
