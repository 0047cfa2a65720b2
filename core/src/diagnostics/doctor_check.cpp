#include "diagnostics/doctor_check.h"

namespace bm::diagnostics {

namespace {

DoctorCheck make(std::string_view id, CheckStatus status, std::string message) {
  DoctorCheck c;
  c.id = std::string(id);
  c.status = status;
  c.message = std::move(message);
  return c;
}

}  // namespace

DoctorCheck DoctorCheck::ok(std::string_view id, std::string message) {
  return make(id, CheckStatus::Ok, std::move(message));
}
DoctorCheck DoctorCheck::warn(std::string_view id, std::string message) {
  return make(id, CheckStatus::Warn, std::move(message));
}
DoctorCheck DoctorCheck::fail(std::string_view id, std::string message) {
  return make(id, CheckStatus::Fail, std::move(message));
}
DoctorCheck DoctorCheck::fixed(std::string_view id, std::string message, std::string fixed_by) {
  DoctorCheck c = make(id, CheckStatus::Fixed, std::move(message));
  c.fixed_by = std::move(fixed_by);
  return c;
}

std::string_view check_status_text(CheckStatus status) {
  switch (status) {
    case CheckStatus::Ok:
      return "ok";
    case CheckStatus::Warn:
      return "warn";
    case CheckStatus::Fail:
      return "fail";
    case CheckStatus::Fixed:
      return "fixed";
  }
  return "ok";
}

void serialize_check_status(json::Writer& w, CheckStatus status) {
  w.string(check_status_text(status));
}

void serialize_doctor_check(json::Writer& w, const CheckList& checks) {
  w.begin_array();
  for (const DoctorCheck& c : checks) {
    w.begin_object();
    w.key("id");
    w.string(c.id);
    w.key("status");
    serialize_check_status(w, c.status);
    if (c.message) {
      w.key("message");
      w.string(*c.message);
    }
    if (c.fixed_by) {
      w.key("fixed_by");
      w.string(*c.fixed_by);
    }
    w.end_object();
  }
  w.end_array();
}

std::string serialize_doctor_check(const CheckList& checks) {
  json::Writer w;
  serialize_doctor_check(w, checks);
  return std::move(w).str();
}

}  // namespace bm::diagnostics
