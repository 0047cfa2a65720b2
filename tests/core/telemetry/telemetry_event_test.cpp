#include "telemetry/telemetry_event.h"

#include <gtest/gtest.h>

#include <regex>

namespace bm::telemetry {
namespace {

TelemetryEvent event_of(const std::string& type) {
  auto made = TelemetryEvent::make(type);
  EXPECT_TRUE(made) << type;
  return made ? *made : TelemetryEvent{};
}

TEST(TelemetryEvent, AFreshEventHasANewIdTheTimeInMillisecondsAndNothingElse) {
  TelemetryEvent a = event_of("print");
  TelemetryEvent b = event_of("print");
  EXPECT_NE(a.event_id, b.event_id);
  EXPECT_TRUE(std::regex_match(
      a.event_id,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << a.event_id;
  EXPECT_TRUE(std::regex_match(a.ts, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << a.ts;
  EXPECT_EQ(a.line(),
            R"({"event_id":")" + a.event_id + R"(","ts":")" + a.ts + R"(","type":"print"})");
}

TEST(TelemetryEvent, OnlyTheSixKindsSpeltExactlyAreMade) {
  for (const char* kind :
       {"print", "export", "sync_add", "sync_delete", "conflict", "offline_open"}) {
    EXPECT_TRUE(TelemetryEvent::make(kind)) << kind;
  }
  for (const char* kind : {"Print", "", "sync-add", " print"}) {
    auto made = TelemetryEvent::make(kind);
    ASSERT_FALSE(made) << kind;
    EXPECT_EQ(made.error().kind(), CoreError::Kind::Message);
    EXPECT_EQ(made.error().display(), std::string("неизвестный вид события: ") + kind);
  }
}

TEST(TelemetryEvent, TheRulesOfEachKind) {
  struct Row {
    std::string type;
    std::optional<std::string> target;
    std::optional<uint64_t> count;
    std::optional<uint64_t> window;
    std::optional<std::string> node;
    std::string reason;  // "" when valid
  };
  const std::string target = "нужен target: share_sheet, save_outside или open_in";
  const std::string totals = "нужны count от 1 и window_s от 1 до 86400";
  const std::string node = "у итогов синхронизации нет node_id";
  const Row rows[] = {
      {"print", "share", {}, {}, "n1", ""},
      {"conflict", {}, {}, {}, {}, ""},
      {"offline_open", {}, {}, {}, "n1", ""},
      {"export", {}, {}, {}, {}, target},
      {"export", "share", {}, {}, {}, target},
      {"export", "share_sheet", {}, {}, {}, ""},
      {"export", "save_outside", {}, {}, {}, ""},
      {"export", "open_in", {}, {}, {}, ""},
      {"sync_add", {}, 3, 1, {}, ""},
      {"sync_add", {}, 3, 86400, {}, ""},
      {"sync_add", {}, 0, 10, {}, totals},
      {"sync_add", {}, 3, 0, {}, totals},
      {"sync_add", {}, 3, 86401, {}, totals},
      {"sync_add", {}, {}, 10, {}, totals},
      {"sync_delete", {}, 3, {}, {}, totals},
      {"sync_delete", {}, 3, 10, "n1", node},
      {"sync_add", {}, 0, 10, "n1", totals},
  };
  for (const Row& row : rows) {
    TelemetryEvent e = event_of(row.type);
    e.target = row.target;
    e.count = row.count;
    e.window_s = row.window;
    e.node_id = row.node;
    Status st = e.validate();
    std::string label = row.type + " " + row.target.value_or("-") + " " +
                        std::to_string(row.count.value_or(99)) + " " +
                        std::to_string(row.window.value_or(99));
    if (row.reason.empty()) {
      EXPECT_TRUE(st) << label << ": " << st.error().display();
    } else {
      ASSERT_FALSE(st) << label;
      EXPECT_EQ(st.error().kind(), CoreError::Kind::Message);
      EXPECT_EQ(st.error().display(), "событие " + e.event_id + ": " + row.reason) << label;
    }
  }
  TelemetryEvent odd = event_of("print");
  odd.type = "scan";
  EXPECT_EQ(odd.validate().error().display(), "событие " + odd.event_id + ": неизвестный вид");
}

TEST(TelemetryEvent, TheLineKeepsTheFieldOrderAndEscapesTexts) {
  TelemetryEvent e = event_of("export");
  e.event_id = "00000000-0000-4000-8000-000000000001";
  e.ts = "2026-05-01T10:20:30.123Z";
  e.window_s = 5;
  e.count = 2;
  e.target = "open_in";
  e.bytes = 10;
  e.name = "отчёт\n\"x\".txt";
  e.node_id = "n1";
  EXPECT_EQ(e.line(),
            R"({"event_id":"00000000-0000-4000-8000-000000000001","ts":"2026-05-01T10:20:30.123Z",)"
            R"("type":"export","node_id":"n1","name":"отчёт\n\"x\".txt","bytes":10,)"
            R"("target":"open_in","count":2,"window_s":5})");
}

TEST(TelemetryEvent, ACutNeverSplitsACharacter) {
  struct Row {
    std::string text;
    size_t chars;
  };
  auto repeat = [](const std::string& piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const Row rows[] = {
      {repeat("a", 255), 255},
      {repeat("a", 256), 255},
      {repeat("ж", 300), 255},
      {repeat("😀", 256), 255},
      {"", 0},
  };
  for (const Row& row : rows) {
    std::string cut = cut_to_chars(row.text, kMaxNameChars);
    size_t chars = 0;
    for (unsigned char c : cut) chars += (c & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_EQ(chars, row.chars);
    EXPECT_EQ(row.text.compare(0, cut.size(), cut), 0) << "a prefix of the text";
  }
  EXPECT_EQ(cut_to_chars(repeat("ж", 300), 255).size(), 510u);
}

}  // namespace
}  // namespace bm::telemetry
