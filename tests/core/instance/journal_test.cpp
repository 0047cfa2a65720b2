/*
 * Pushes entries into the activity journal under a settable clock and reads them back as JSON. The
 * helpers run() and push() each build a private io_context, drive one coroutine to its end and
 * hand back its outcome, so the tests read as plain sequential calls. The journal outlives those
 * contexts and keeps its entries between calls. The clock value is a global shared by the tests,
 * which is why the fixture sets it back before each one.
 */
#include "instance/journal.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <string>

namespace bm {
namespace {

namespace asio = boost::asio;

// The journal's clock: 2025-03-01T10:15:30Z plus whatever a test sets.
Timestamp g_now{1740824130, 0};
Timestamp fake_clock() { return g_now; }

template <class T>
T run(asio::awaitable<T> task) {
  asio::io_context ctx;
  auto fut = asio::co_spawn(ctx, std::move(task), asio::use_future);
  // Returns once the coroutine has finished, so get() below does not block; an exception thrown in
  // the coroutine comes out of get().
  ctx.run();
  return fut.get();
}

void push(ActivityJournal& j, std::string kind, std::string text) {
  asio::io_context ctx;
  auto fut = asio::co_spawn(ctx, j.push(kind, std::move(text)), asio::use_future);
  ctx.run();
  fut.get();
}

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override { g_now = Timestamp{1740824130, 0}; }
  ActivityJournal journal{&fake_clock};
};

TEST_F(JournalTest, EmptyJournalAnswersAnEmptyArray) {
  EXPECT_EQ(run(journal.newest(50)).dump(), "[]");
}

TEST_F(JournalTest, KeepsTheNewestHundredNewestFirst) {
  for (int i = 1; i <= 101; ++i) push(journal, "sync", "e" + std::to_string(i));
  nlohmann::json all = run(journal.newest(1000));
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all.front()["text"], "e101");
  EXPECT_EQ(all.back()["text"], "e2");  // e1 is gone

  nlohmann::json fifty = run(journal.newest(50));
  ASSERT_EQ(fifty.size(), 50u);
  // Index i holds entry 101 - i: fifty[0] is e101 and fifty[49] is e52.
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(fifty[i]["text"], "e" + std::to_string(101 - i));
}

TEST_F(JournalTest, CountLimits) {
  for (int i = 1; i <= 30; ++i) push(journal, "login", "e" + std::to_string(i));
  struct Row {
    size_t count;
    size_t size;
    const char* first;
  };
  // The expected size is the smaller of count and the 30 entries pushed; asking for none gives an
  // empty array, so that row's first text is not looked at.
  const Row rows[] = {{50, 30, "e30"}, {30, 30, "e30"}, {29, 29, "e30"}, {1, 1, "e30"}, {0, 0, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.count);
    nlohmann::json got = run(journal.newest(r.count));
    ASSERT_EQ(got.size(), r.size);
    if (r.size > 0) {
      EXPECT_EQ(got.front()["text"], r.first);
      EXPECT_EQ(got.back()["text"], "e" + std::to_string(30 - r.size + 1));
    }
  }
}

TEST_F(JournalTest, AtIsRfc3339UtcWithTheShortestExactFraction) {
  struct Row {
    uint32_t nanos;
    const char* at;
  };
  const Row rows[] = {
      {0, "2025-03-01T10:15:30+00:00"},
      {250000000, "2025-03-01T10:15:30.250+00:00"},
      {250500000, "2025-03-01T10:15:30.250500+00:00"},
      {1, "2025-03-01T10:15:30.000000001+00:00"},
  };
  for (const Row& r : rows) {
    g_now = Timestamp{1740824130, r.nanos};
    push(journal, "cache", "c");
  }
  nlohmann::json got = run(journal.newest(10));
  ASSERT_EQ(got.size(), 4u);
  // The answer is newest first while rows are in push order, so rows[0] is found at got[3].
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(got[3 - i]["at"], rows[i].at);
}

TEST_F(JournalTest, EntryKeysComeOutAtKindText) {
  push(journal, "wipe", "Данные стёрты");
  EXPECT_EQ(run(journal.newest(1)).dump(),
            R"([{"at":"2025-03-01T10:15:30+00:00","kind":"wipe","text":"Данные стёрты"}])");
}

}  // namespace
}  // namespace bm
