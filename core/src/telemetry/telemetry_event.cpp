/*
 * Builds a telemetry event, checks it against the rules of its kind and turns it into one line of
 * JSON. make() sets the id, time and kind and leaves the optional fields for the caller to fill;
 * validate() then judges the filled event, and line() writes whatever is set without checking it
 * again. cut_to_chars stands apart as a helper for limiting text.
 */
#include "telemetry/telemetry_event.h"

#include <array>

#include "crypto/random.h"
#include "json/time.h"
#include "json/writer.h"

namespace bm::telemetry {

namespace {

constexpr std::array<std::string_view, 6> kKinds = {"print",       "export",   "sync_add",
                                                    "sync_delete", "conflict", "offline_open"};

// 2026-05-01T10:20:30.123Z: milliseconds always, also when they are zero.
std::string event_time(Timestamp now) {
  // The seconds are formatted with the nanoseconds set to zero, and the fraction then goes in just
  // before the final "Z". With nanos 5,000,000 the division gives 5 and "%03u" makes it ".005".
  std::string whole = format_timestamp_z(Timestamp{now.secs, 0});
  // The cap keeps the quotient at 999 or less, so the fraction stays at three digits.
  unsigned ms = std::min<uint32_t>(now.nanos, 999'999'999) / 1'000'000;
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%03u", ms);
  whole.insert(whole.size() - 1, fraction);
  return whole;
}

}  // namespace

Result<TelemetryEvent> TelemetryEvent::make(std::string_view type) {
  bool known = false;
  for (auto kind : kKinds) known = known || kind == type;
  if (!known) return CoreError::message("неизвестный вид события: " + std::string(type));
  auto id = crypto::uuid_v4();
  if (!id) return std::move(id).error();
  TelemetryEvent event;
  event.event_id = std::move(id).value();
  event.ts = event_time(Timestamp::now());
  event.type = std::string(type);
  return event;
}

Status TelemetryEvent::validate() const {
  std::string_view reason;
  // These kinds put no demands on the optional fields, so validation ends here.
  if (type == "print" || type == "conflict" || type == "offline_open") return Status{};
  if (type == "export") {
    if (target && (*target == "share_sheet" || *target == "save_outside" || *target == "open_in")) {
      return Status{};
    }
    reason = "нужен target: share_sheet, save_outside или open_in";
  } else if (type == "sync_add" || type == "sync_delete") {
    // Presence is tested before the value is read, as an absent count or window must not be
    // dereferenced.
    if (!count || *count == 0 || !window_s || *window_s == 0 || *window_s > kMaxWindowSeconds) {
      reason = "нужны count от 1 и window_s от 1 до 86400";
    } else if (node_id) {
      reason = "у итогов синхронизации нет node_id";
    } else {
      return Status{};
    }
  } else {
    // `type` is a public field and may hold something make() would have refused.
    reason = "неизвестный вид";
  }
  return CoreError::message("событие " + event_id + ": " + std::string(reason));
}

std::string TelemetryEvent::line() const {
  json::Writer w;
  w.begin_object();
  w.key("event_id");
  w.string(event_id);
  w.key("ts");
  w.string(ts);
  w.key("type");
  w.string(type);
  auto text = [&w](std::string_view key, const std::optional<std::string>& v) {
    if (!v) return;
    w.key(key);
    w.string(*v);
  };
  auto number = [&w](std::string_view key, const std::optional<uint64_t>& v) {
    if (!v) return;
    w.key(key);
    w.u64(*v);
  };
  text("node_id", node_id);
  text("name", name);
  number("bytes", bytes);
  text("target", target);
  number("count", count);
  number("window_s", window_s);
  w.end_object();
  return std::move(w).str();
}

// Counts lead bytes and cuts just before the one that would exceed the limit. For "аб" (D0 B0 D0
// B1) and a limit of 1, the lead byte at index 2 finds chars already at 1, so the first two bytes
// are returned.
std::string cut_to_chars(std::string_view text, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Every byte that does not continue a character starts one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

}  // namespace bm::telemetry
