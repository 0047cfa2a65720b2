#include "diagnostics/doctor_check.h"

#include <gtest/gtest.h>

namespace bm::diagnostics {
namespace {

TEST(DoctorCheck, JsonFormKeepsOrderAndLeavesOutWhatIsUnset) {
  DoctorCheck bare;
  bare.id = "bare";
  bare.status = CheckStatus::Warn;
  CheckList checks = {
      DoctorCheck::fixed("token", "Токен обновлён", "refresh"),
      DoctorCheck::ok("token", "Вход действует"),
      bare,
      DoctorCheck::fail("a", "\"кавычки\"\n"),
  };
  EXPECT_EQ(serialize_doctor_check(checks),
            R"([{"id":"token","status":"fixed","message":"Токен обновлён","fixed_by":"refresh"},)"
            R"({"id":"token","status":"ok","message":"Вход действует"},)"
            R"({"id":"bare","status":"warn"},)"
            R"({"id":"a","status":"fail","message":"\"кавычки\"\n"}])");
  EXPECT_EQ(serialize_doctor_check(CheckList{}), "[]");
}

TEST(DoctorCheck, StatusWords) {
  const std::pair<CheckStatus, const char*> rows[] = {{CheckStatus::Ok, "ok"},
                                                      {CheckStatus::Warn, "warn"},
                                                      {CheckStatus::Fail, "fail"},
                                                      {CheckStatus::Fixed, "fixed"}};
  for (const auto& [status, word] : rows) {
    EXPECT_EQ(check_status_text(status), word);
    json::Writer w;
    serialize_check_status(w, status);
    EXPECT_EQ(w.str(), std::string("\"") + word + "\"");
  }
  EXPECT_FALSE(DoctorCheck::ok("x", "m").fixed_by.has_value());
}

}  // namespace
}  // namespace bm::diagnostics
