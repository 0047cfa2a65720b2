/*
 * Checks how the figures of one finished pass turn into what gets reported. Each row feeds a pair
 * name, the pass's stats and its duration to plan_pass_report and compares the telemetry events,
 * the journal rows, the info line flag and the later kick flag. Nothing is sent or written, so no
 * server or worker is needed.
 */
#include "pairs/pass_report.h"

#include <gtest/gtest.h>

namespace bm::pairs {
namespace {

using namespace std::chrono_literals;
using sync::PassStats;

// The arguments are positional: up, down, deleted here, deleted on the server, conflicts.
PassStats stats(uint32_t up, uint32_t down, uint32_t del_local, uint32_t del_remote,
                uint32_t conflicts) {
  PassStats s;
  s.uploaded = up;
  s.downloaded = down;
  s.deleted_local = del_local;
  s.deleted_remote = del_remote;
  s.conflicts = conflicts;
  return s;
}

// The expected conflict events: one per conflict, each with a count and a window of 0.
std::vector<EventPlan> conflicts(size_t n) { return std::vector<EventPlan>(n, {"conflict", 0, 0}); }

TEST(PassReport, OneRowPerKindOfPass) {
  struct Row {
    std::string name;
    PassStats stats;
    std::chrono::nanoseconds elapsed;
    PassReport want;
  };
  PassStats skipped_only;
  skipped_only.skipped = {"a.tmp: занят", "b.lnk: ссылка"};
  PassStats with_errors = stats(1, 0, 0, 0, 0);
  with_errors.errors = {"a.txt: сеть"};
  PassStats stopped;
  stopped.stopped = "Папка /x не найдена";
  PassStats moved_only;
  moved_only.moved_local = 2;
  PassStats folders_only;
  folders_only.folders_created = 1;

  const std::string sync_3_3 = "«Фото»: отправлено 0, получено 3, удалено 3, конфликтов 0";
  // The events are capped at 20 conflicts, placed after the sync_add, while the journal text still
  // names all 25.
  std::vector<EventPlan> many = {{"sync_add", 1, 1}};
  for (auto& e : conflicts(20)) many.push_back(e);
  // The last four values are events, journal, info line and later kick. For 3 down and 2 + 1
  // deleted in 5 s, both sides' deletions are added up: sync_add 3 and sync_delete 3, each with a
  // window of 5. The window stays within 1 and 86400 s, so 400 ms gives 1 and 48 h gives a day.
  // Errors drop the info line and ask for a later kick; a stop drops the line without one.
  const Row rows[] = {
      {"nothing done", PassStats{}, 2s, {}},
      {"two skips, nothing done",
       skipped_only,
       1s,
       {{},
        {{"skip", "«Фото»: пропущено a.tmp: занят"}, {"skip", "«Фото»: пропущено b.lnk: ссылка"}},
        false,
        false}},
      {"3 down, 2 deleted here, 1 there",
       stats(0, 3, 2, 1, 0),
       5s,
       {{{"sync_add", 3, 5}, {"sync_delete", 3, 5}}, {{"sync", sync_3_3}}, true, false}},
      {"25 conflicts give 20 events",
       stats(0, 1, 0, 0, 25),
       400ms,
       {many,
        {{"sync", "«Фото»: отправлено 0, получено 1, удалено 0, конфликтов 25"}},
        true,
        false}},
      {"a short pass has a window of 1",
       stats(0, 1, 0, 0, 0),
       400ms,
       {{{"sync_add", 1, 1}},
        {{"sync", "«Фото»: отправлено 0, получено 1, удалено 0, конфликтов 0"}},
        true,
        false}},
      {"two days are cut to one",
       stats(0, 1, 0, 0, 0),
       48h,
       {{{"sync_add", 1, 86400}},
        {{"sync", "«Фото»: отправлено 0, получено 1, удалено 0, конфликтов 0"}},
        true,
        false}},
      {"errors: journal, later kick, no info",
       with_errors,
       1s,
       {{},
        {{"sync", "«Фото»: отправлено 1, получено 0, удалено 0, конфликтов 0"},
         {"error", "«Фото»: a.txt: сеть"}},
        false,
        true}},
      {"a stop",
       stopped,
       1s,
       {{}, {{"error", "«Фото»: остановлено: Папка /x не найдена"}}, false, false}},
      {"moves only: no journal, the info line", moved_only, 1s, {{}, {}, true, false}},
      {"folders only: the info line", folders_only, 1s, {{}, {}, true, false}},
  };
  for (const Row& row : rows) {
    // Compared field by field, so a failure names both the row and the part that differs.
    PassReport got = plan_pass_report("Фото", row.stats, row.elapsed);
    EXPECT_EQ(got.events, row.want.events) << row.name;
    EXPECT_EQ(got.journal, row.want.journal) << row.name;
    EXPECT_EQ(got.info_log, row.want.info_log) << row.name;
    EXPECT_EQ(got.kick_later, row.want.kick_later) << row.name;
  }
}

}  // namespace
}  // namespace bm::pairs
