// The telemetry commands through bm_call against the devserver.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/commands/cmd_rows.h"
#include "core/support/instance_fixture.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

Json kept_events(InstanceFixture& d) { return d.drive().control("GET", "/reports")["events"]; }

TEST(CmdTelemetry, AnEventIsQueuedAndSentInTheBackground) {
  InstanceFixture d;
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d.call({{"cmd", "telemetry_event"}}), message_reply("неизвестный вид события: "));
  Json sync_total =
      d.reply({{"cmd", "telemetry_event"}, {"type", "sync_add"}, {"count", 3}, {"window_s", 60}});
  EXPECT_EQ(sync_total["ok"], false) << "count and window_s are not read from the command";

  Json queued = d.ok_call({{"cmd", "telemetry_event"},
                           {"type", "print"},
                           {"node_id", "n1"},
                           {"name", "a.txt"},
                           {"bytes", "10"}});
  EXPECT_GE(queued["queued"].get<int>(), 0);
  Json events;
  for (int i = 0; i < 500 && (events = kept_events(d)).empty(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["type"], "print");
  EXPECT_EQ(events[0]["node_id"], "n1");
  EXPECT_FALSE(events[0].contains("bytes")) << "a text is no byte count";
}

TEST(CmdTelemetry, FlushSendsTheQueueWithItsCounts) {
  InstanceFixture d;
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d.call({{"cmd", "telemetry_flush"}, {"storage_key", "nope"}}),
            message_reply("хранилище nope не добавлено"));
  std::ofstream(d.data_dir() / "telemetry.jsonl")
      << R"({"event_id":"00000000-0000-4000-8000-000000000001","ts":"2026-01-15T09:00:00.000Z","type":"print"})"
      << "\n"
      << R"({"event_id":"00000000-0000-4000-8000-000000000002","ts":"2026-01-15T09:00:00.000Z","type":"print"})"
      << "\n";
  EXPECT_EQ(d.call({{"cmd", "telemetry_flush"}}),
            ok_reply(R"({"accepted":2,"duplicates":0,"left":0,"rejected":0})"));
  EXPECT_EQ(kept_events(d).size(), 2u);
}

}  // namespace
}  // namespace bm::test
