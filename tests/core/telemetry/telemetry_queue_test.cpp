#include "telemetry/telemetry_queue.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"

namespace bm::telemetry {
namespace {

namespace fs = std::filesystem;
using test::run;
using test::TempDir;

TelemetryEvent event_of(const std::string& type) {
  auto made = TelemetryEvent::make(type);
  EXPECT_TRUE(made) << type;
  return made ? *made : TelemetryEvent{};
}

// The file split at line feeds, the text after the last one included.
std::vector<std::string> raw_lines(const fs::path& file) {
  std::string text = test::read_file(file);
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      if (start < text.size()) out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return out;
}

TEST(TelemetryQueue, TheFirstEventMakesTheFileAndTheDataFolder) {
  TempDir tmp;
  TelemetryQueue queue(tmp.path() / "inst" / "telemetry.jsonl");
  EXPECT_FALSE(fs::exists(queue.path())) << "making the queue touches nothing";
  EXPECT_EQ(run(queue.pending()), 0u);
  TelemetryEvent e = event_of("print");
  ASSERT_TRUE(run(record_telemetry_event(queue, e)));
  EXPECT_EQ(test::read_file(queue.path()), e.line() + "\n");
  EXPECT_EQ(test::mode_bits(queue.path()), 0600u);
  EXPECT_EQ(run(queue.pending()), 1u);
}

TEST(TelemetryQueue, AnInvalidEventWritesNothing) {
  TempDir tmp;
  TelemetryQueue queue(tmp.path() / "telemetry.jsonl");
  TelemetryEvent e = event_of("sync_add");
  e.count = 0;
  e.window_s = 10;
  Status st = run(record_telemetry_event(queue, e));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(),
            "событие " + e.event_id + ": нужны count от 1 и window_s от 1 до 86400");
  EXPECT_FALSE(fs::exists(queue.path()));
}

TEST(TelemetryQueue, ALongNameKeepsItsFirst255Characters) {
  TempDir tmp;
  TelemetryQueue queue(tmp.path() / "telemetry.jsonl");
  std::string cyrillic;
  for (int i = 0; i < 300; ++i) cyrillic += "ж";
  std::string latin(255, 'a');
  for (const std::string& name : {cyrillic, latin}) {
    TelemetryEvent e = event_of("offline_open");
    e.name = name;
    ASSERT_TRUE(run(record_telemetry_event(queue, e)));
  }
  auto lines = raw_lines(queue.path());
  ASSERT_EQ(lines.size(), 2u);
  std::string kept = nlohmann::json::parse(lines[0])["name"];
  EXPECT_EQ(kept.size(), 510u) << "255 letters of two bytes";
  EXPECT_EQ(cyrillic.compare(0, kept.size(), kept), 0);
  EXPECT_EQ(nlohmann::json::parse(lines[1])["name"], latin) << "255 characters stay whole";
}

TEST(TelemetryQueue, AtTheLimitTheOldestLineGivesWay) {
  TempDir tmp;
  fs::path file = tmp.path() / "telemetry.jsonl";
  {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += R"({"n":)" + std::to_string(i) + "}\n";
    test::write_file(file, text);
  }
  TelemetryQueue queue(file);
  TelemetryEvent first = event_of("print");
  ASSERT_TRUE(run(record_telemetry_event(queue, first)));
  auto lines = raw_lines(file);
  ASSERT_EQ(lines.size(), 10000u);
  EXPECT_EQ(lines.front(), R"({"n":1})");
  EXPECT_EQ(lines.back(), first.line());
  // Once full, every event rewrites the file and drops exactly one line.
  TelemetryEvent second = event_of("conflict");
  ASSERT_TRUE(run(record_telemetry_event(queue, second)));
  lines = raw_lines(file);
  ASSERT_EQ(lines.size(), 10000u);
  EXPECT_EQ(lines.front(), R"({"n":2})");
  EXPECT_EQ(lines[9998], first.line());
  EXPECT_EQ(lines.back(), second.line());
  EXPECT_FALSE(fs::exists(tmp.path() / "telemetry.jsonl.part"));
}

TEST(TelemetryQueue, BlankLinesAndCarriageReturnsAndAMissingLastLineFeed) {
  TempDir tmp;
  fs::path file = tmp.path() / "telemetry.jsonl";
  test::write_file(file, "{\"a\":1}\r\n\n   \n\t\r\n{\"b\":2}\r\n{\"c\":3}");
  TelemetryQueue queue(file);
  EXPECT_EQ(queue.read_lines(), (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}", "{\"c\":3}"}));
  EXPECT_EQ(run(queue.pending()), 3u);

  // The new line goes on a line of its own, not glued to {"c":3}.
  TelemetryEvent e = event_of("print");
  ASSERT_TRUE(run(record_telemetry_event(queue, e)));
  auto lines = queue.read_lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "{\"c\":3}");
  EXPECT_EQ(lines[3], e.line());
}

TEST(TelemetryQueue, AFileThatIsNotUtf8ReadsAsEmpty) {
  TempDir tmp;
  fs::path file = tmp.path() / "telemetry.jsonl";
  test::write_file(file, "{\"a\":1}\n\xff\xfe\n");
  TelemetryQueue queue(file);
  EXPECT_TRUE(queue.read_lines().empty());
  EXPECT_EQ(run(queue.pending()), 0u);
}

TEST(TelemetryQueue, AFolderThatCannotBeMadeIsAnIoError) {
  TempDir tmp;
  test::write_file(tmp.path() / "plain", "x");
  TelemetryQueue queue(tmp.path() / "plain" / "telemetry.jsonl");
  Status st = run(record_telemetry_event(queue, event_of("print")));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind(), CoreError::Kind::Io);
  Status rewritten = queue.rewrite({"x"});
  ASSERT_FALSE(rewritten);
  EXPECT_EQ(rewritten.error().kind(), CoreError::Kind::Io);
}

TEST(TelemetryQueue, ConcurrentEventsEachGetAWholeLine) {
  TempDir tmp;
  TelemetryQueue queue(tmp.path() / "telemetry.jsonl", 150);
  std::vector<std::future<Status>> done;
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    TelemetryEvent e = event_of("offline_open");
    e.name = std::string(static_cast<size_t>(i % 7) * 50, 'x');
    ids.insert(e.event_id);
    done.push_back(test::spawn_future(record_telemetry_event(queue, e)));
  }
  for (auto& f : done) EXPECT_TRUE(f.get());
  auto lines = raw_lines(queue.path());
  ASSERT_EQ(lines.size(), 150u) << "the limit holds under concurrent appends";
  std::set<std::string> seen;
  for (const auto& line : lines) {
    auto v = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(v.is_discarded()) << line;
    seen.insert(v["event_id"].get<std::string>());
  }
  EXPECT_EQ(seen.size(), 150u);
  for (const auto& id : seen) EXPECT_TRUE(ids.count(id));
}

}  // namespace
}  // namespace bm::telemetry
