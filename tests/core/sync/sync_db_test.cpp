/*
 * Drives SyncDb on real SQLite files, each test under a SyncTree of its own. Most tests write rows
 * built by row(), then read them back whole through load_entries() or as bare paths through
 * paths(), whose order the expectations depend on. A raw sqlite3 connection on the same file
 * supplies what SyncDb itself would not write: tables of older builds, a value of the wrong type,
 * a lock held by somebody else. The schema test also reads the file through run(), so it needs the
 * sqlite3 shell on the PATH. Tests that reopen a file, or damage it, first let the SyncDb go out
 * of scope.
 */
#include "sync/sync_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/support/sync_tree.h"

namespace bm::sync {
namespace {

using test::SyncTree;

// Fills a distinct value into nearly every column, so that comparing whole rows catches a lost or
// swapped one. `held` and `recorded_ns` keep the defaults of SyncEntry.
SyncEntry row(std::string path, bool dir = false) {
  SyncEntry e;
  e.rel_path = std::move(path);
  e.is_dir = dir;
  // Built from e.rel_path, since `path` has been moved from by now. The id remembers the path the
  // row was made with: row("a/x") has "n-a/x", and a later rename must not alter it.
  e.node_id = "n-" + e.rel_path;
  e.etag = "e1";
  e.version_id = "v1";
  e.size = 7;
  // Nineteen digits, beyond the 2^53 up to which a double holds every integer, so a detour through
  // floating point would show in the last digits.
  e.local_mtime_ns = 1'700'000'000'123'456'789;
  e.sha256 = "ab";
  // A device number with its top bit set reads back as it was written.
  e.identity = FileIdentity{0x8000'0000'0000'0803ULL, 131'072, 1'700'000'001'000'000'002};
  return e;
}

// Gives the paths in the order load_entries() returns them, without sorting, so comparisons
// against it check the order too. A failed load is recorded as a test failure and gives an empty
// list; ASSERT_TRUE cannot be used here because it needs a function returning void.
std::vector<std::string> paths(SyncDb& db) {
  auto rows = db.load_entries();
  EXPECT_TRUE(rows.ok());
  std::vector<std::string> out;
  if (rows) {
    for (const auto& r : *rows) out.push_back(r.rel_path);
  }
  return out;
}

// Gives what the command prints to standard output. The exit status is dropped and a failed popen
// gives "", so a missing program shows up as a mismatch with the expected text.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(SyncDb, SchemaIsTheBatchInWalModeWithBusyTimeout) {
  SyncTree t;
  auto file = t.at("deep/er/p1.sqlite");
  {
    auto db = SyncDb::open(file);
    ASSERT_TRUE(db.ok()) << db.error().text();
    EXPECT_EQ(db->count(), 0u);
  }
  // What the sqlite3 shell reads back is the batch without its IF NOT EXISTS.
  EXPECT_EQ(run("sqlite3 '" + file.string() + "' .schema"),
            "CREATE TABLE entries(\n"
            "    rel_path TEXT PRIMARY KEY, is_dir INTEGER NOT NULL, node_id TEXT NOT NULL,\n"
            "    etag TEXT NOT NULL, version_id TEXT, size INTEGER NOT NULL,\n"
            "    local_mtime_ns INTEGER NOT NULL, sha256 TEXT, held INTEGER NOT NULL DEFAULT 1,\n"
            "    recorded_ns INTEGER NOT NULL DEFAULT 0, device INTEGER NOT NULL DEFAULT 0,\n"
            "    inode INTEGER NOT NULL DEFAULT 0, ctime_ns INTEGER NOT NULL DEFAULT 0);\n"
            "CREATE INDEX entries_node ON entries(node_id);\n"
            "CREATE TABLE state(key TEXT PRIMARY KEY, value TEXT NOT NULL);\n");
  // The WAL mode is stored in the file, so another process can see it. The busy timeout belongs to
  // a connection and cannot be read this way, hence the lock below.
  EXPECT_EQ(run("sqlite3 '" + file.string() + "' 'PRAGMA journal_mode'"), "wal\n");

  // Another connection holds the write lock for 300 ms: without the busy
  // timeout our write would fail at once with "database is locked".
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  // IMMEDIATE takes the write lock now; a plain BEGIN would put it off until the first write.
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The lock is held here and nothing releases it until `holder` starts, so opening an up-to-date
  // database must succeed while another connection is writing.
  auto db = SyncDb::open(file);
  ASSERT_TRUE(db.ok());
  std::thread holder([raw] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  });
  auto st = db->upsert(row("a"));
  // Joined before the close, because the thread still uses `raw` for its COMMIT.
  holder.join();
  sqlite3_close(raw);
  EXPECT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(run("sqlite3 '" + file.string() + "' 'SELECT count(*) FROM entries'"), "1\n");
}

TEST(SyncDb, RowsRoundTripInByteOrderAndReopenKeepsThem) {
  SyncTree t;
  auto file = t.at("p.sqlite");
  {
    auto db = SyncDb::open(file);
    ASSERT_TRUE(db.ok());
    EXPECT_TRUE(db->load_entries()->empty());
    for (auto p : {"a0", "a/b", "a", "B"}) ASSERT_TRUE(db->upsert(row(p)).ok());
    SyncEntry bare = row("a");
    // The row for "a" already holds "v1" and "ab". The second upsert must write NULL over both
    // rather than keep the old values.
    bare.version_id.reset();
    bare.sha256.reset();
    bare.is_dir = true;
    bare.etag = "e2";
    ASSERT_TRUE(db->upsert(bare).ok());
  }
  auto db = SyncDb::open(file);
  ASSERT_TRUE(db.ok());
  // Byte order puts "B" (0x42) before "a" (0x61), and "a/b" before "a0" because "/" (0x2F)
  // precedes "0" (0x30). Five upserts leave four rows, as "a" was written twice.
  EXPECT_EQ(paths(*db), (std::vector<std::string>{"B", "a", "a/b", "a0"}));
  EXPECT_EQ(db->count(), 4u);
  auto rows = db->load_entries();
  ASSERT_TRUE(rows.ok());
  SyncEntry expect = row("a");
  expect.version_id.reset();
  expect.sha256.reset();
  expect.is_dir = true;
  expect.etag = "e2";
  EXPECT_EQ((*rows)[1], expect);
  EXPECT_EQ((*rows)[0], row("B"));
}

// A database of an older build has no `held` column: its file rows written
// without local metadata (local time 0) are the files the pair never held,
// every other row one it held.
TEST(SyncDb, OlderDatabaseGetsItsHeldColumnFromTheOldSign) {
  SyncTree t;
  auto file = t.at("old.sqlite");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "CREATE TABLE entries(rel_path TEXT PRIMARY KEY, is_dir INTEGER NOT NULL,"
                         " node_id TEXT NOT NULL, etag TEXT NOT NULL, version_id TEXT,"
                         " size INTEGER NOT NULL, local_mtime_ns INTEGER NOT NULL, sha256 TEXT);"
                         "INSERT INTO entries VALUES('d',1,'n1','e',NULL,0,0,NULL);"
                         "INSERT INTO entries VALUES('d/held',0,'n2','e',NULL,5,100,NULL);"
                         "INSERT INTO entries VALUES('d/never',0,'n3','e',NULL,5,0,NULL);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  // Opens the file anew on each call, so each call also goes through whatever open() does to an
  // older table, and closes it again on return.
  auto held_by_path = [&file] {
    std::map<std::string, bool> out;
    auto db = SyncDb::open(file);
    EXPECT_TRUE(db.ok()) << db.error().text();
    if (!db) return out;
    auto rows = db->load_entries();
    EXPECT_TRUE(rows.ok());
    if (rows) {
      for (const auto& r : *rows) out[r.rel_path] = r.held;
    }
    return out;
  };
  // "d" has local time 0 as well, but it is a folder, so it counts as held; only the file
  // "d/never" does not.
  EXPECT_EQ(held_by_path(),
            (std::map<std::string, bool>{{"d", true}, {"d/held", true}, {"d/never", false}}));
  // Opened again, nothing changes; a row written now keeps what it says,
  // whatever its time.
  {
    auto db = SyncDb::open(file);
    ASSERT_TRUE(db.ok());
    SyncEntry later = row("d/later");
    // A file row with time 0 and `held` true: if the old sign were applied again on the next open,
    // this row would turn to false.
    later.local_mtime_ns = 0;
    ASSERT_TRUE(db->upsert(later).ok());
  }
  EXPECT_EQ(held_by_path(),
            (std::map<std::string, bool>{
                {"d", true}, {"d/held", true}, {"d/later", true}, {"d/never", false}}));
}

// A database of the build before files were told apart by identity: its
// rows keep every value and come back with the identity unknown (judged by
// size and time as before); rows written now keep theirs.
TEST(SyncDb, OlderDatabaseGetsIdentityColumnsWithTheIdentityUnknown) {
  SyncTree t;
  auto file = t.at("old.sqlite");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  // This table has `held` and `recorded_ns` but lacks device, inode and ctime_ns. The negative
  // time checks that dates before 1970 survive the upgrade.
  ASSERT_EQ(
      sqlite3_exec(raw,
                   "CREATE TABLE entries(rel_path TEXT PRIMARY KEY, is_dir INTEGER NOT NULL,"
                   " node_id TEXT NOT NULL, etag TEXT NOT NULL, version_id TEXT,"
                   " size INTEGER NOT NULL, local_mtime_ns INTEGER NOT NULL, sha256 TEXT,"
                   " held INTEGER NOT NULL DEFAULT 1, recorded_ns INTEGER NOT NULL DEFAULT 0);"
                   "INSERT INTO entries VALUES('a.txt',0,'n1','e1','v1',5,-315619200000000000,"
                   "'ab',1,1700000000000000000);",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(raw);
  {
    auto db = SyncDb::open(file);
    ASSERT_TRUE(db.ok()) << db.error().text();
    auto rows = db->load_entries();
    ASSERT_TRUE(rows.ok()) << rows.error().text();
    ASSERT_EQ(rows->size(), 1u);
    // `identity` is left at its default, so the comparison of whole rows also requires the added
    // columns to read back as that default.
    SyncEntry want;
    want.rel_path = "a.txt";
    want.node_id = "n1";
    want.etag = "e1";
    want.version_id = "v1";
    want.size = 5;
    want.local_mtime_ns = -315'619'200'000'000'000;  // 1960
    want.sha256 = "ab";
    want.recorded_ns = 1'700'000'000'000'000'000;
    EXPECT_EQ((*rows)[0], want);
    EXPECT_FALSE((*rows)[0].identity.known());
    ASSERT_TRUE(db->upsert(row("b.txt")).ok());
  }
  auto db = SyncDb::open(file);
  ASSERT_TRUE(db.ok()) << db.error().text();
  auto rows = db->load_entries();
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1], row("b.txt"));
}

TEST(SyncDb, RowOfTheWrongStorageClassFailsTheWholeLoad) {
  SyncTree t;
  auto file = t.at("p.sqlite");
  auto db = SyncDb::open(file);
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(db->upsert(row("a")).ok());
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  // Text that is not a number stays TEXT even in an INTEGER column, whereas '7' would be converted
  // and prove nothing. The INSERT names no columns, so it needs one value for each of the thirteen
  // and must grow with the table.
  ASSERT_EQ(
      sqlite3_exec(raw, "INSERT INTO entries VALUES('b',0,'n','e',NULL,'seven',0,NULL,1,0,0,0,0)",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(raw);
  auto rows = db->load_entries();
  // The row "a" is sound, yet it is not returned alone: a partial list would look like a complete
  // one.
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().kind(), CoreError::Kind::Message);
  EXPECT_TRUE(rows.error().text().starts_with("база синхронизации: ")) << rows.error().text();
}

// The two subtree operations take a prefix only up to a "/": a sibling that
// merely starts with the same characters, or that a LIKE pattern would catch
// ("_" and "%"), or that differs in case, keeps its rows.
TEST(SyncDb, SubtreeOperationsMatchWholeComponentsOnly) {
  // Kept in byte order, since the "zz" case compares it directly with what paths() returns.
  const std::vector<std::string> all = {"A",   "a",     "a%b", "a%b/x", "a/x", "a/x/y",
                                        "a_b", "a_b/x", "ab",  "ab/x",  "axb", "axb/x"};
  // `to` is unused for a delete. `after` must be listed in byte order.
  struct Case {
    const char* op;
    const char* from;
    const char* to;
    std::vector<std::string> after;
  };
  // Deleting "a" takes "a", "a/x" and "a/x/y" and leaves nine of twelve rows. For "a_b", an
  // unescaped LIKE 'a_b/%' would also take "a%b/x" and "axb/x".
  const Case cases[] = {
      {"delete", "a", "", {"A", "a%b", "a%b/x", "a_b", "a_b/x", "ab", "ab/x", "axb", "axb/x"}},
      {"delete",
       "a_b",
       "",
       {"A", "a", "a%b", "a%b/x", "a/x", "a/x/y", "ab", "ab/x", "axb", "axb/x"}},
      {"delete",
       "a%b",
       "",
       {"A", "a", "a/x", "a/x/y", "a_b", "a_b/x", "ab", "ab/x", "axb", "axb/x"}},
      {"delete",
       "a/x",
       "",
       {"A", "a", "a%b", "a%b/x", "a_b", "a_b/x", "ab", "ab/x", "axb", "axb/x"}},
      {"delete", "zz", "", all},
      {"rename",
       "a",
       "b",
       {"A", "a%b", "a%b/x", "a_b", "a_b/x", "ab", "ab/x", "axb", "axb/x", "b", "b/x", "b/x/y"}},
      {"rename",
       "a_b",
       "c",
       {"A", "a", "a%b", "a%b/x", "a/x", "a/x/y", "ab", "ab/x", "axb", "axb/x", "c", "c/x"}},
      {"rename",
       "a/x",
       "q/r",
       {"A", "a", "a%b", "a%b/x", "a_b", "a_b/x", "ab", "ab/x", "axb", "axb/x", "q/r", "q/r/y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.from);
    SyncTree t;
    auto db = SyncDb::open(t.at("p.sqlite"));
    ASSERT_TRUE(db.ok());
    for (const auto& p : all) ASSERT_TRUE(db->upsert(row(p)).ok());
    // Wrapped in std::string so that the text is compared, not the pointers.
    Status st = std::string(c.op) == "delete" ? db->delete_subtree(c.from)
                                              : db->rename_subtree(c.from, c.to);
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_EQ(paths(*db), c.after);
  }
}

TEST(SyncDb, RenameKeepsOtherColumnsAndMovesRowsBelowAMissingFolderRow) {
  SyncTree t;
  auto db = SyncDb::open(t.at("p.sqlite"));
  ASSERT_TRUE(db.ok());
  SyncEntry x = row("a/x");
  x.sha256.reset();
  ASSERT_TRUE(db->upsert(x).ok());
  ASSERT_TRUE(db->rename_subtree("a", "b").ok());
  auto rows = db->load_entries();
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  // Only the path may differ: the node id is still "n-a/x", and the missing sha256 stays missing.
  x.rel_path = "b/x";
  EXPECT_EQ((*rows)[0], x);
}

// A rename that meets a taken path part-way leaves every row where it was.
TEST(SyncDb, RenameThatFailsPartWayMovesNothing) {
  SyncTree t;
  auto db = SyncDb::open(t.at("p.sqlite"));
  ASSERT_TRUE(db.ok());
  for (auto p : {"a", "a/1", "a/2", "b/2"}) ASSERT_TRUE(db->upsert(row(p)).ok());
  // "a" and "a/1" could move to "b" and "b/1", but "a/2" meets the existing "b/2", and rel_path is
  // the primary key.
  auto st = db->rename_subtree("a", "b");
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().text().starts_with("база синхронизации: ")) << st.error().text();
  EXPECT_EQ(paths(*db), (std::vector<std::string>{"a", "a/1", "a/2", "b/2"}));
  // Onto a taken row at the top as well.
  ASSERT_TRUE(db->upsert(row("c")).ok());
  EXPECT_FALSE(db->rename_subtree("a", "c").ok());
  EXPECT_EQ(paths(*db), (std::vector<std::string>{"a", "a/1", "a/2", "b/2", "c"}));
}

TEST(SyncDb, IntegrityCheckTellsASoundFileFromADamagedPage) {
  SyncTree t;
  auto file = t.at("p.sqlite");
  {
    auto db = SyncDb::open(file);
    ASSERT_TRUE(db.ok());
    std::vector<SyncEntry> rows;
    // Enough rows to spread the table over many pages, so that the one overwritten below exists.
    for (int i = 0; i < 2000; ++i) rows.push_back(row("folder/file-" + std::to_string(i)));
    ASSERT_TRUE(db->upsert_all(rows).ok());
    EXPECT_TRUE(db->integrity_check());
  }
  // The last connection has folded the log into the file; overwrite
  // one page of the table (not the first page, which holds the schema).
  auto size = std::filesystem::file_size(file);
  ASSERT_GT(size, 8u * 4096u);
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // Byte 16384, the fifth page when pages are 4096 bytes. The size check above keeps the write
    // inside the file.
    f.seekp(static_cast<std::streamoff>(4 * 4096));
    std::string junk(4096, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto db = SyncDb::open(file);
  // Opening still succeeds, so the damage has to be found by integrity_check().
  ASSERT_TRUE(db.ok()) << db.error().text();
  EXPECT_FALSE(db->integrity_check());
}

TEST(SyncDb, OpenFailuresAreTheirKinds) {
  SyncTree t;
  t.write("file", "x");
  // "file" is a regular file, so no folder can exist below it: a file system error, unlike the two
  // cases after it.
  auto below_file = SyncDb::open(t.at("file/sub/p.sqlite"));
  ASSERT_FALSE(below_file.ok());
  EXPECT_EQ(below_file.error().kind(), CoreError::Kind::Io);
  auto folder = SyncDb::open(t.root());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().kind(), CoreError::Kind::Message);
  EXPECT_TRUE(folder.error().text().starts_with("база синхронизации: "));
  // The explicit length 3 keeps the NUL inside the name. Passed on as a C string, the name would
  // end at "a" and open a different file.
  auto nul = SyncDb::open(t.root() / std::string("a\0b", 3));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().kind(), CoreError::Kind::Message);
}

// A key never set and a key cleared both read as nullopt, and setting a key twice keeps the later
// value.
TEST(SyncDb, StateValuesRoundTrip) {
  SyncTree t;
  auto db = SyncDb::open(t.at("p.sqlite"));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db->state("k"), std::nullopt);
  ASSERT_TRUE(db->set_state("k", "1").ok());
  ASSERT_TRUE(db->set_state("k", "2").ok());
  EXPECT_EQ(db->state("k"), "2");
  ASSERT_TRUE(db->clear_state("k").ok());
  EXPECT_EQ(db->state("k"), std::nullopt);
}

}  // namespace
}  // namespace bm::sync
