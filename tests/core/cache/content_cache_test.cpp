/*
 * Checks that a ContentCache keeps its SQLite index and its content files in step through writing,
 * lookup, replacement, eviction, expiry, removal and clearing. Content enters through begin_write
 * and append, then either finish and insert, as in put(), or commit, which covers both. Time comes
 * from a shared atomic that tick() moves, so ages and deadlines are exact and no test sleeps to
 * grow older. Many tests check the result twice, in the index through count(), total_size() or
 * query(), and on disk through fs::exists.
 */
#include "cache/content_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <utility>

#include "cache/cache_async.h"
#include "core/cache/content_samples.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "db/sqlite.h"

namespace bm::cache {
namespace {

namespace fs = std::filesystem;
using test::error_text;
using test::key_of;
using test::pattern;
using test::run;
using test::TempDir;
using test::write_file;

// Members initialise in declaration order, and dir is taken from tmp.path(), so tmp must stay
// first. Destruction runs in reverse, so the fixture lets go of the cache before the temporary
// directory.
struct ContentCacheTest : ::testing::Test {
  TempDir tmp;
  fs::path dir = tmp.path();
  std::shared_ptr<std::atomic<int64_t>> clock =
      std::make_shared<std::atomic<int64_t>>(1'700'000'000);
  std::shared_ptr<ContentCache> cache;

  // The limit is 1 GiB, far above what the tests store, so evict_to_limit() finds nothing to
  // remove until a test lowers it.
  void SetUp() override { cache = open_cache(key_of(1), false, 0, 1 << 30); }

  std::shared_ptr<ContentCache> open_cache(std::shared_ptr<const ContentKey> key, bool bound,
                                           int64_t deadline, uint64_t limit) {
    // The lambda captures this copy and not the fixture, so the clock lives as long as the cache
    // that reads it, and each tick() shows at the next call.
    auto c = clock;
    auto r =
        ContentCache::open(dir, std::move(key), bound, deadline, limit, [c] { return c->load(); });
    // ASSERT_TRUE works only in functions that return void, so a failure is recorded here and null
    // is returned.
    EXPECT_TRUE(r) << error_text(r);
    return r ? *r : nullptr;
  }

  // A cached content of `size` bytes for node `node`, version "v" + node.
  CacheEntry put(const std::string& node, uint64_t size, bool transformed = false) {
    // The version depends on the node alone: put("a", 100) followed by put("a", 200) writes "va"
    // twice, and the second replaces the first.
    auto w = cache->begin_write(node, "v" + node, "e" + node, transformed);
    EXPECT_TRUE(w) << error_text(w);
    auto content = pattern(size);
    EXPECT_TRUE(w->append(content));
    auto e = w->finish();
    EXPECT_TRUE(e) << error_text(e);
    EXPECT_TRUE(cache->insert(*e));
    return *e;
  }

  // Two versions of `node` in the cache: put() and a second, empty one.
  std::pair<CacheEntry, CacheEntry> put_two_versions(const std::string& node) {
    CacheEntry first = put(node, 10);
    // "second" differs from the "v" + node of put(), so both rows stay in the index together.
    auto w = cache->begin_write(node, "second", "e", false);
    EXPECT_TRUE(w) << error_text(w);
    auto second = cache->commit(std::move(*w));
    EXPECT_TRUE(second) << error_text(second);
    return {first, *second};
  }

  // One integer of the index, read behind the cache's back.
  int64_t query(const std::string& sql) {
    auto db = sqlite::Database::open(dir / "index.sqlite");
    EXPECT_TRUE(db);
    auto st = db->prepare(sql);
    EXPECT_TRUE(st) << error_text(st);
    auto row = st->step();
    // No row and a failed step both give -1, so use this only for values that cannot be negative.
    return (row && *row) ? st->column_int64(0) : -1;
  }

  void tick(int64_t s) { *clock += s; }
};

TEST_F(ContentCacheTest, CommittedContentIsFoundAndReadBack) {
  auto w = cache->begin_write("n1", "v1", "etag1", true);
  ASSERT_TRUE(w);
  // The size goes 99 bytes past 1 MiB, so the read back has to cross a block boundary and end in a
  // short block.
  auto content = pattern(1048576 + 99, 7);
  ASSERT_TRUE(w->append(content));
  auto e = cache->commit(std::move(*w));
  ASSERT_TRUE(e) << error_text(e);
  // The id has the form of a version 4 UUID: 36 characters with the hyphens, the version digit at
  // index 14.
  EXPECT_EQ(e->id.size(), 36u);
  EXPECT_EQ(e->id[14], '4') << e->id;

  auto found = cache->lookup("n1", "v1");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, *e);
  EXPECT_TRUE(found->transformed);
  EXPECT_EQ(found->etag, "etag1");
  auto back = cache->read_range(*found, 0, content.size());
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_TRUE(*back == content);
  EXPECT_FALSE(cache->lookup("n1", "v2"));
  EXPECT_EQ(cache->count(), 1u);
  // Counts content bytes, here 1048675, and not the larger encrypted file.
  EXPECT_EQ(cache->total_size(), content.size());
  EXPECT_EQ(cache->debug_text(), "ContentCache(" + dir.string() + ")");
}

TEST_F(ContentCacheTest, AsyncFormsRunOnTheBlockingPool) {
  CacheEntry e = put("a", 5000);
  auto found = run(lookup_async(*cache, "a", "va"));
  ASSERT_TRUE(found);
  auto bytes = run(read_range_async(*cache, *found, 10, 20));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 20u);
  cache->set_limit_bytes(0);
  EXPECT_EQ(run(evict_to_limit_async(*cache)), 1u);
}

TEST_F(ContentCacheTest, LookupTouchesAndHealsButNotWhileLocked) {
  CacheEntry e = put("a", 10);
  tick(50);
  ASSERT_TRUE(cache->lookup("a", "va"));
  EXPECT_EQ(query("SELECT last_used - created_at FROM entries"), 50);

  // Locked: no result, no touch.
  cache->key_slot()->clear();
  tick(50);
  EXPECT_TRUE(cache->is_locked());
  EXPECT_FALSE(cache->lookup("a", "va"));
  // Still 50, although the clock is now 100 past creation.
  EXPECT_EQ(query("SELECT last_used - created_at FROM entries"), 50);
  cache->key_slot()->install(key_of(1));

  // A file removed behind the index's back drops its row.
  fs::remove(e.path);
  EXPECT_FALSE(cache->lookup("a", "va"));
  EXPECT_EQ(cache->count(), 0u);
  put("a", 10);
  EXPECT_TRUE(cache->lookup("a", "va"));
}

TEST_F(ContentCacheTest, InsertReplacesTheVersionAndItsFile) {
  CacheEntry first = put("a", 100);
  tick(10);
  CacheEntry second = put("a", 200);
  EXPECT_EQ(cache->count(), 1u);
  // A replacement starts afresh: both times are those of the second put(), 10 seconds after the
  // first.
  EXPECT_EQ(query("SELECT created_at FROM entries"), clock->load());
  EXPECT_EQ(query("SELECT last_used FROM entries"), clock->load());
  // The replaced entry's file goes with its row.
  EXPECT_FALSE(fs::exists(first.path));
  EXPECT_TRUE(fs::exists(second.path));
  auto found = cache->lookup("a", "va");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, second.id);
  // Recording the same entry again keeps its own file.
  ASSERT_TRUE(cache->insert(second));
  EXPECT_TRUE(fs::exists(second.path));
  EXPECT_EQ(cache->count(), 1u);
  EXPECT_EQ(cache->total_size(), 200u);
  // Other versions of the node are not touched.
  auto w = cache->begin_write("a", "other", "e", false);
  ASSERT_TRUE(w);
  ASSERT_TRUE(cache->commit(std::move(*w)));
  EXPECT_EQ(cache->count(), 2u);
  EXPECT_TRUE(fs::exists(second.path));
}

TEST_F(ContentCacheTest, EvictionGoesOldestFirstDownToTheLimit) {
  CacheEntry a = put("a", 100);  // created first
  CacheEntry b = put("b", 100);  // same second, created later
  tick(1);
  CacheEntry c = put("c", 100);
  tick(1);
  ASSERT_TRUE(cache->lookup("a", "va"));  // a is now the most recently used

  // The total equals the limit, which is not over it, so nothing goes.
  cache->set_limit_bytes(300);
  EXPECT_EQ(cache->evict_to_limit(), 0u);
  cache->set_limit_bytes(150);
  // From 300 bytes, removing b leaves 200, still above 150, and removing c leaves 100. The lookup
  // moved a behind both.
  EXPECT_EQ(cache->evict_to_limit(), 2u);
  EXPECT_FALSE(fs::exists(b.path));
  EXPECT_FALSE(fs::exists(c.path));
  EXPECT_TRUE(fs::exists(a.path));
  EXPECT_EQ(cache->total_size(), 100u);
  cache->set_limit_bytes(0);
  EXPECT_EQ(cache->evict_to_limit(), 1u);
  EXPECT_EQ(cache->count(), 0u);
  EXPECT_EQ(cache->evict_to_limit(), 0u);
}

TEST_F(ContentCacheTest, EqualUseTimesEvictTheOlderCreation) {
  CacheEntry old = put("old", 10);
  tick(5);
  CacheEntry young = put("young", 10);
  // Both used in the same second.
  ASSERT_TRUE(cache->lookup("young", "vyoung"));
  // old is looked up last, so eviction by order of lookups would take young. The last use is equal
  // to the second, and the creation time decides.
  ASSERT_TRUE(cache->lookup("old", "vold"));
  cache->set_limit_bytes(10);
  EXPECT_EQ(cache->evict_to_limit(), 1u);
  EXPECT_FALSE(fs::exists(old.path));
  EXPECT_TRUE(cache->lookup("young", "vyoung"));
}

TEST_F(ContentCacheTest, EvictionEndsWhenTheIndexRefusesRemovals) {
  put("a", 100);
  put("b", 100);
  {
    auto db = sqlite::Database::open(dir / "index.sqlite");
    ASSERT_TRUE(db);
    // The trigger aborts each DELETE on entries, so the rows stay and the total never falls to the
    // limit.
    ASSERT_TRUE(db->exec(
        "CREATE TRIGGER keep BEFORE DELETE ON entries BEGIN SELECT RAISE(ABORT, 'kept'); END;"));
  }
  cache->set_limit_bytes(0);
  auto done = std::async(std::launch::async, [&] { return cache->evict_to_limit(); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "eviction kept selecting the row it could not delete";
  // The result counts entries really removed, not attempts.
  EXPECT_EQ(done.get(), 0u);
  EXPECT_EQ(cache->count(), 2u);
}

TEST_F(ContentCacheTest, ExpiryTakesOnlyOldTransformedEntries) {
  CacheEntry old_t = put("old_t", 10, true);
  CacheEntry plain = put("plain", 10, false);
  tick(1);
  CacheEntry young_t = put("young_t", 10, true);
  tick(599);
  // An age of 2^63 does not fit a signed 64-bit integer, so a plain signed subtraction from the
  // clock would overflow.
  EXPECT_EQ(cache->expire_transformed(uint64_t{1} << 63), 0u) << "a cut-off before the epoch";
  // old_t is exactly 600 seconds old and goes, young_t is 599 and stays: the age limit is
  // inclusive.
  EXPECT_EQ(cache->expire_transformed(600), 1u);
  EXPECT_FALSE(fs::exists(old_t.path));
  EXPECT_TRUE(fs::exists(young_t.path));
  EXPECT_TRUE(fs::exists(plain.path));
  tick(1);
  EXPECT_EQ(cache->expire_transformed(600), 1u);
  // However old it gets, plain stays, because it was not written as transformed.
  tick(100000);
  EXPECT_EQ(cache->expire_transformed(600), 0u);
  EXPECT_EQ(cache->count(), 1u);
}

TEST_F(ContentCacheTest, RemovalsByNodeAndById) {
  auto [a1, a2] = put_two_versions("a");
  CacheEntry b = put("b", 10);
  cache->remove_node("a");
  EXPECT_FALSE(fs::exists(a1.path));
  EXPECT_FALSE(fs::exists(a2.path));
  EXPECT_EQ(cache->count(), 1u);
  cache->remove_entry(b.id);
  EXPECT_FALSE(fs::exists(b.path));
  EXPECT_EQ(cache->count(), 0u);
  // An unknown id is no error; the call simply returns.
  cache->remove_entry("no-such-id");
}

TEST_F(ContentCacheTest, SeveralNodesAreRemovedAtOnce) {
  auto [a1, a2] = put_two_versions("a");
  CacheEntry b = put("b", 10);
  CacheEntry c = put("c", 10);
  CacheEntry d = put("d", 10);
  // A node named twice and one the cache never held change nothing more.
  const std::vector<std::string_view> gone{"c", "a", "absent", "a"};
  cache->remove_nodes(gone);
  for (const fs::path& path : {a1.path, a2.path, c.path}) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(b.path));
  EXPECT_TRUE(fs::exists(d.path));
  // Of five rows, the two versions of a and the one of c are gone.
  EXPECT_EQ(cache->count(), 2u);
  EXPECT_TRUE(cache->lookup("b", "vb"));
  EXPECT_FALSE(cache->lookup("c", "vc"));
  // An empty list means no nodes, not all of them.
  cache->remove_nodes({});
  EXPECT_EQ(cache->count(), 2u);
}

TEST_F(ContentCacheTest, ClearDeletesCacheFilesOnly) {
  auto empty = cache->clear();
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, 0u);
  put("a", 10);
  put("b", 10);
  auto w = cache->begin_write("c", "vc", "e", false);  // an unfinished .bmc.part
  ASSERT_TRUE(w);
  write_file(dir / "left.part", "x");
  write_file(dir / "notes.txt", "keep");
  auto n = cache->clear();
  ASSERT_TRUE(n) << error_text(n);
  // Two finished files, the unfinished part of w and left.part. The index and notes.txt are
  // neither deleted nor counted.
  EXPECT_EQ(*n, 4u);
  EXPECT_EQ(cache->count(), 0u);
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  EXPECT_TRUE(fs::exists(dir / "index.sqlite"));
  EXPECT_FALSE(fs::exists(w->part_path()));
}

TEST_F(ContentCacheTest, LockedMeansEmptyOrPastTheDeadline) {
  EXPECT_FALSE(cache->is_locked());
  EXPECT_FALSE(cache->on_grace());
  const int64_t now = clock->load();
  cache->set_binding(true, now);
  EXPECT_TRUE(cache->on_grace());
  EXPECT_FALSE(cache->is_locked()) << "the deadline's own second is still open";
  tick(1);
  EXPECT_TRUE(cache->is_locked());
  // Passing the deadline did not discard the key: lifting the binding opens the cache again
  // without a new install().
  cache->set_binding(false, 0);
  EXPECT_FALSE(cache->is_locked());
  cache->key_slot()->clear();
  EXPECT_TRUE(cache->is_locked());
  // The index works while locked.
  EXPECT_EQ(cache->count(), 0u);
  EXPECT_TRUE(cache->clear());
}

// The permission bits of the index and its two companions, as "0600".
std::vector<std::string> index_modes(const fs::path& dir) {
  std::vector<std::string> out;
  for (const char* name : {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm"}) {
    struct stat st {};
    // A missing file becomes a text of its own, so the comparison fails with the file's name in
    // the message.
    if (::stat((dir / name).c_str(), &st) != 0) {
      out.push_back(std::string(name) + " missing");
      continue;
    }
    char text[8];
    // The mask drops the file type bits, so a regular file's 0100600 prints as 0600. Four digits
    // and the terminator fit the buffer.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    out.push_back(text);
  }
  return out;
}

// The index names the user's files: like every file of the data folder it is
// the user's alone, and so are the write-ahead log and the shared memory that
// SQLite makes beside it, also where an earlier run left the index wider.
TEST_F(ContentCacheTest, TheIndexAndItsCompanionsAreTheUsersAlone) {
  // Under this mask files are commonly created as 0644, so 0600 must come from the cache and not
  // from the environment of the run.
  const mode_t mask = ::umask(022);
  const std::vector<std::string> private_modes{"0600", "0600", "0600"};
  // SetUp already made an index under the earlier mask. It is closed and removed so that the next
  // open creates a new one.
  cache.reset();
  fs::remove(dir / "index.sqlite");
  cache = open_cache(key_of(1), false, 0, 1 << 30);
  // The write makes SQLite create the log and shared memory files, and the cache stays open so
  // they are still there to inspect.
  put("a", 10);
  EXPECT_EQ(index_modes(dir), private_modes) << "a new index";

  cache.reset();
  ASSERT_FALSE(fs::exists(dir / "index.sqlite-wal")) << "the last close removes the log";
  fs::permissions(dir / "index.sqlite", static_cast<fs::perms>(0644));
  cache = open_cache(key_of(1), false, 0, 1 << 30);
  put("b", 10);
  EXPECT_EQ(index_modes(dir), private_modes) << "an index left 0644";
  ::umask(mask);
}

TEST_F(ContentCacheTest, OpenReportsIndexFailures) {
  // The parent directory does not exist, and SQLite creates a database file but not the
  // directories above it.
  auto r = ContentCache::open(dir / "missing" / "deeper", key_of(1), false, 0, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::Message);
  // rfind with position 0 tests for a prefix; the detail after it is left free.
  EXPECT_EQ(r.error().text().rfind("индекс кеша: ", 0), 0u) << r.error().text();
  // Reopening finds the same rows.
  put("a", 10);
  cache.reset();
  cache = open_cache(key_of(1), false, 0, 1 << 30);
  EXPECT_TRUE(cache->lookup("a", "va"));
  auto db = sqlite::Database::open(dir / "index.sqlite");
  ASSERT_TRUE(db);
  // WAL mode is stored in the database file, so this separate connection sees what the cache set.
  auto mode = db->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode);
  ASSERT_TRUE(mode->step());
  EXPECT_EQ(mode->column_text(0), "wal");
}

}  // namespace
}  // namespace bm::cache
