#pragma once

// One telemetry event: a short record of an action on a file (printed,
// exported, an offline copy opened) or of a sync result (files added or
// deleted by a pass, a conflict), as the queue keeps it and the sender
// delivers it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"

namespace bm::telemetry {

// The most characters (code points) a recorded `name` keeps.
inline constexpr size_t kMaxNameChars = 255;
// The bounds of `window_s` for the sync totals.
inline constexpr uint64_t kMaxWindowSeconds = 86400;

struct TelemetryEvent {
  // In the order the queue line writes them.
  std::string event_id;  // a random UUID v4, lowercase
  std::string ts;        // UTC, three fractional digits and "Z"
  std::string type;      // one of the six kinds
  std::optional<std::string> node_id;
  std::optional<std::string> name;
  std::optional<uint64_t> bytes;
  std::optional<std::string> target;
  std::optional<uint64_t> count;
  std::optional<uint64_t> window_s;

  // A fresh event of the kind ("print", "export", "sync_add", "sync_delete",
  // "conflict", "offline_open"; exact, case-sensitive): a new id, `ts` now,
  // every optional field absent. Another kind: Message "неизвестный вид
  // события: {type}"; a generator that cannot give the id: its error.
  static Result<TelemetryEvent> make(std::string_view type);

  // The rules of the kind: "export" needs one of the three targets, the sync
  // totals a `count` of 1 or more, a `window_s` from 1 to 86400 and no
  // `node_id`. A broken rule: Message "событие {event_id}: {reason}".
  Status validate() const;

  // The queue line: one compact JSON object, the fields in declared order,
  // absent ones left out, no line feed.
  std::string line() const;
};

// The first `max_chars` code points of a UTF-8 text (the whole text when it
// is no longer); a character is never split.
std::string cut_to_chars(std::string_view text, size_t max_chars);

}  // namespace bm::telemetry
