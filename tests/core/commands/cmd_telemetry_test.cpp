// The telemetry commands through bm_call against the devserver.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/commands/cmd_rows.h"
#include "core/support/instance_fixture.h"
#include "core/support/log_catcher.h"
#include "core/support/run.h"
#include "loops/telemetry_sender.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Drives the telemetry commands and the background sender against a running devserver, with a
// fresh instance in each test. An event enters either through a command or as a JSON line written
// straight into telemetry.jsonl in the data folder, and leaves by telemetry_flush or by a run of
// loops::telemetry_sender. The outcome is read from both ends: the events the devserver reports as
// received, and the lines still waiting in the file.
Json kept_events(InstanceFixture& d) { return d.drive().control("GET", "/reports")["events"]; }

TEST(CmdTelemetry, AnEventIsQueuedAndSentInTheBackground) {
  InstanceFixture d;
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d.call({{"cmd", "telemetry_event"}}), message_reply("неизвестный вид события: "));
  // Only the refusal is checked here, not its text. The count and window are valid numbers, so the
  // event is not refused for a malformed argument.
  Json sync_total =
      d.reply({{"cmd", "telemetry_event"}, {"type", "sync_add"}, {"count", 3}, {"window_s", 60}});
  EXPECT_EQ(sync_total["ok"], false) << "count and window_s are not read from the command";

  Json queued = d.ok_call({{"cmd", "telemetry_event"},
                           {"type", "print"},
                           {"node_id", "n1"},
                           {"name", "a.txt"},
                           {"bytes", "10"}});
  // The number is not pinned, because the send runs in the background and may or may not have
  // taken the event by the time of the reply.
  EXPECT_GE(queued["queued"].get<int>(), 0);
  Json events;
  // Waits at most 500 rounds of 10 ms, about 5 seconds. The condition assigns before it tests, so
  // events holds the latest answer when the loop ends; if nothing arrived it is empty and the size
  // check below stops the test before events[0] is read.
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
  // The stream is a temporary, so the file is closed at the end of the statement and both lines
  // are on disk before the flush. The two event_id values differ, which is why the reply counts 2
  // accepted and 0 duplicates.
  std::ofstream(d.data_dir() / "telemetry.jsonl")
      << R"({"event_id":"00000000-0000-4000-8000-000000000001","ts":"2026-01-15T09:00:00.000Z","type":"print"})"
      << "\n"
      << R"({"event_id":"00000000-0000-4000-8000-000000000002","ts":"2026-01-15T09:00:00.000Z","type":"print"})"
      << "\n";
  EXPECT_EQ(d.call({{"cmd", "telemetry_flush"}}),
            ok_reply(R"({"accepted":2,"duplicates":0,"left":0,"rejected":0})"));
  EXPECT_EQ(kept_events(d).size(), 2u);
}

constexpr const char* kQueuedLine =
    R"({"event_id":"00000000-0000-4000-8000-000000000009","ts":"2026-01-15T09:00:00.000Z","type":"print"})";

// A file that is absent or empty gives 0, since the first getline fails. Blank lines add nothing,
// so a trailing newline does not change the count.
size_t queued_lines(InstanceFixture& d) {
  std::ifstream in(d.data_dir() / "telemetry.jsonl");
  size_t n = 0;
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

// The background send goes through the current storage (the first one set
// up), never through another storage that happens to be signed in.
TEST(CmdTelemetry, TheBackgroundSenderSendsForTheCurrentStorageOnly) {
  // The order of the seeds decides the outcome: "first" becomes the current storage and has no
  // sign-in, while "second" has one and could send if it were chosen.
  InstanceFixture d(nullptr, {StorageSeed{"first", false, false}, StorageSeed{"second"}});
  ASSERT_TRUE(d.ok()) << d.error();
  std::ofstream(d.data_dir() / "telemetry.jsonl") << kQueuedLine << "\n";

  // There is no polling after this call: the checks rely on the sender having finished when run
  // returns.
  run(loops::telemetry_sender(d.service()));
  EXPECT_TRUE(kept_events(d).empty()) << "the current storage is not signed in";
  EXPECT_EQ(queued_lines(d), 1u);

  Json login = d.ok_call({{"cmd", "login_password"},
                          {"storage_key", "first"},
                          {"login", "user"},
                          {"password", "password"}});
  ASSERT_EQ(login["state"], "ok") << login;
  // Empties the log, sign-in request included, so the loop below looks only at requests made from
  // here on.
  d.take_requests();
  run(loops::telemetry_sender(d.service()));
  ASSERT_EQ(kept_events(d).size(), 1u);
  EXPECT_EQ(queued_lines(d), 0u);
  const std::string first_token = d.token_secret("first")["set"]["access_token"];
  bool through_first = false;
  for (const Logged& request : d.take_requests()) {
    // Other requests may be in the log too; one events POST carrying the token of "first" is
    // enough.
    if (request.method != "POST" || request.target.find("/events") == std::string::npos) continue;
    if (request.header("authorization") == "Bearer " + first_token) through_first = true;
  }
  EXPECT_TRUE(through_first) << "sent with the current storage's sign-in";
}

// Offline each event's send fails; the events wait for the next send and
// the log gets no warning for it.
TEST(CmdTelemetry, AFailedBackgroundSendKeepsTheEventsWithoutAWarning) {
  InstanceFixture d;
  ASSERT_TRUE(d.ok()) << d.error();
  std::ofstream(d.data_dir() / "telemetry.jsonl") << kQueuedLine << "\n";
  // Up to 20 POSTs are dropped, so repeated attempts within the one run fail as well.
  d.script({{"path", "/api/client/v1/events"}, {"method", "POST"}, {"drop", true}, {"times", 20}});
  {
    // The catcher lives only in this block, so it sees what is logged around the sender run and
    // not the later checks.
    LogCatcher log;
    run(loops::telemetry_sender(d.service()));
    for (const std::string& line : log.lines()) {
      EXPECT_EQ(line.find("телеметрия"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(queued_lines(d), 1u);
  EXPECT_TRUE(kept_events(d).empty());
  d.drive().control("DELETE", "/script");
}

}  // namespace
}  // namespace bm::test
