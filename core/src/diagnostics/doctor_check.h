#pragma once

// One result of the self-check and its two forms: the JSON array of the
// doctor reply and the diagnostics upload, and the text words of the support
// report.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.h"

namespace bm::diagnostics {

// The verdict of one check, in this order.
enum class CheckStatus {
  Ok,     // the check passed
  Warn,   // something is off but work goes on, or the check could not run
  Fail,   // the function under test does not work
  Fixed,  // a fault was found and repaired on the spot
};

// One self-check result. Plain value: nothing in it points elsewhere.
struct DoctorCheck {
  std::string id;  // "network", "tls", ..., "sync:{pair id}"
  CheckStatus status = CheckStatus::Ok;
  std::optional<std::string> message;   // Russian, for the user; every constructor sets it
  std::optional<std::string> fixed_by;  // only with Fixed: "refresh", "evict", "reconcile"

  static DoctorCheck ok(std::string_view id, std::string message);
  static DoctorCheck warn(std::string_view id, std::string message);
  static DoctorCheck fail(std::string_view id, std::string message);
  static DoctorCheck fixed(std::string_view id, std::string message, std::string fixed_by);

  bool operator==(const DoctorCheck&) const = default;
};

using CheckList = std::vector<DoctorCheck>;

// "ok", "warn", "fail" or "fixed".
std::string_view check_status_text(CheckStatus status);

// The status as a JSON string.
void serialize_check_status(json::Writer& w, CheckStatus status);

// The list as a JSON array in list order, one object per record with "id",
// "status", "message" and "fixed_by" in this order; "message" and
// "fixed_by" are left out (never null) when the record has none.
void serialize_doctor_check(json::Writer& w, const CheckList& checks);
std::string serialize_doctor_check(const CheckList& checks);

}  // namespace bm::diagnostics
