/*
 * Drives a content cache through starts, bindings, unbindings and restarts, and checks which
 * secrets, files and key state are left after them. A restart is played by opening another cache
 * over the same directory and the same store, so those two carry the state from one cache to the
 * next. Time comes from a settable clock, which lets a test stand exactly on a deadline or one
 * past it. Most scenarios use an in-memory store that can fail or yield on demand, and the last
 * one repeats the binding with the encrypted secrets file.
 */
#include "cache/key_store.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <map>
#include <set>

#include "core/cache/content_samples.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "encoding/base64.h"
#include "secrets/encrypted_file_store.h"
#include "secrets/secret_store.h"

namespace bm::cache {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using test::error_text;
using test::key_bytes;
using test::pattern;
using test::run;
using test::TempDir;

// A secret store in memory that can be told to fail on given names.
class FakeStore final : public SecretStore {
 public:
  std::map<std::string, std::string> values;
  // Names listed here fail in both set and remove, while get ignores the list and obeys fail_reads
  // alone.
  std::set<std::string> fail_writes;
  bool fail_reads = false;
  // Every operation first lets other tasks run, as a store on disk would.
  bool yield = false;
  // Counts successful sets per name, which tells a rewrite with an equal value from no write at
  // all.
  std::map<std::string, int> writes;

  // Posting to the task's own executor suspends the operation, so another task queued there can
  // run in between. With yield off the operation finishes without giving way.
  asio::awaitable<void> maybe_yield() {
    if (!yield) co_return;
    auto ex = co_await asio::this_coro::executor;
    co_await asio::post(ex, asio::use_awaitable);
  }

  // A missing name is a success holding an empty optional, distinct from the error of a failed
  // read.
  asio::awaitable<Result<std::optional<std::string>>> get(std::string name) override {
    co_await maybe_yield();
    if (fail_reads) co_return CoreError::io("чтение не удалось");
    auto it = values.find(name);
    if (it == values.end()) co_return std::optional<std::string>{};
    co_return std::optional<std::string>(it->second);
  }
  // The failure check comes before both maps are touched, so a refused write keeps the old value
  // and the old count.
  asio::awaitable<Status> set(std::string name, std::string value) override {
    co_await maybe_yield();
    if (fail_writes.count(name)) co_return CoreError::io("запись не удалась");
    ++writes[name];
    values[name] = std::move(value);
    co_return Status{};
  }
  // Removing a name that is not stored still succeeds.
  asio::awaitable<Status> remove(std::string name) override {
    co_await maybe_yield();
    if (fail_writes.count(name)) co_return CoreError::io("запись не удалась");
    values.erase(name);
    co_return Status{};
  }
};

std::string server_text(uint8_t seed) {
  auto b = key_bytes(seed);
  return base64url_encode(b.data(), b.size());
}

struct KeyStoreTest : ::testing::Test {
  TempDir tmp;
  // Built from tmp, so it must stay declared after it. The fixture does not create this directory;
  // the first test checks that opening the cache does.
  fs::path dir = tmp.path() / "inst" / "cache";
  std::shared_ptr<std::atomic<int64_t>> clock = std::make_shared<std::atomic<int64_t>>(5000);
  FakeStore store;

  // Calling this again gives a second cache with the same files and secrets. The clock's pointer
  // is captured by value, so a later change of the clock reaches caches already open. A failed
  // opening is recorded and returned as null, which callers must check before use.
  std::shared_ptr<ContentCache> start() {
    auto c = clock;
    auto r = run(open_content_cache(dir, 1 << 30, store, [c] { return c->load(); }));
    EXPECT_TRUE(r) << error_text(r);
    return r ? *r : nullptr;
  }
  // The same opening without the expectation of success, for starts that are meant to fail.
  Result<std::shared_ptr<ContentCache>> try_start() {
    auto c = clock;
    return run(open_content_cache(dir, 1 << 30, store, [c] { return c->load(); }));
  }
  Result<CacheKeyState> bind(ContentCache& cache, const std::string& text, uint64_t grace) {
    return run(cache.bind_server_key(store, text, grace, clock->load()));
  }
  // The version is "v" plus the node, so node "a" is later looked up as "va". The content depends
  // on the size alone, which lets readable() rebuild it from the entry even after a restart.
  CacheEntry cache_content(ContentCache& cache, const std::string& node, uint64_t size) {
    auto w = cache.begin_write(node, "v" + node, "e", false);
    EXPECT_TRUE(w) << error_text(w);
    auto content = pattern(size);
    EXPECT_TRUE(w->append(content));
    auto e = cache.commit(std::move(*w));
    EXPECT_TRUE(e) << error_text(e);
    return *e;
  }
  // False covers both a refused read and wrong bytes.
  bool readable(ContentCache& cache, const CacheEntry& e) {
    auto r = cache.read_range(e, 0, e.size);
    return r && *r == pattern(e.size);
  }
};

TEST_F(KeyStoreTest, FirstStartMakesALocalKeyAndTheNextReusesIt) {
  auto cache = start();
  ASSERT_TRUE(cache);
  EXPECT_TRUE(fs::is_directory(dir));
  ASSERT_TRUE(store.values.count("cache-key"));
  // 32 key bytes make 11 base64 groups of 4 characters, the last one padded: 44.
  EXPECT_EQ(store.values["cache-key"].size(), 44u);
  EXPECT_FALSE(cache->is_locked());
  EXPECT_FALSE(cache->on_grace());
  CacheEntry e = cache_content(*cache, "a", 3000);
  const std::string key = store.values["cache-key"];
  cache.reset();

  auto again = start();
  ASSERT_TRUE(again);
  EXPECT_EQ(store.values["cache-key"], key);
  // Still 1 after two starts: the second one read the key and did not store it again.
  EXPECT_EQ(store.writes["cache-key"], 1);
  EXPECT_TRUE(readable(*again, e));
}

TEST_F(KeyStoreTest, DamagedLocalKeyEndsTheStart) {
  const std::vector<uint8_t> short_key(16, 1);
  struct Case {
    std::string text;
    std::string error;
  };
  // The first text loses its closing padding character (44 to 43) and fails to decode. The second
  // decodes well but gives 16 bytes, so it gets as far as the length check.
  const Case cases[] = {{base64_encode(key_bytes(1)).substr(0, 43), "ключ кеша испорчен"},
                        {base64_encode(short_key), "ключ кеша неверной длины"}};
  for (const auto& c : cases) {
    store.values["cache-key"] = c.text;
    auto r = try_start();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), CoreError::Kind::Message);
    EXPECT_EQ(r.error().text(), c.error);
  }
  // An empty store alone would be an ordinary first start. With reads failing, the error must end
  // the start, not pass for an absent key and lead to a new one.
  store.values.clear();
  store.fail_reads = true;
  auto r = try_start();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::Io);
}

TEST_F(KeyStoreTest, BindingKeepsFilesRotationWipesThem) {
  auto cache = start();
  CacheEntry before = cache_content(*cache, "a", 2000);
  const std::string S1 = server_text(1), S2 = server_text(2);

  auto bound = bind(*cache, S1, 60);
  ASSERT_TRUE(bound) << error_text(bound);
  EXPECT_EQ(bound->text(), "Bound");
  EXPECT_FALSE(store.values.count("cache-key"));
  EXPECT_TRUE(store.values.count("cache-key-wrapped"));
  // The deadline is the clock's 5000 plus the grace of 60.
  EXPECT_EQ(read_grace(store.values["cache-key-grace"]), (Grace{S1, 5060}));
  EXPECT_TRUE(cache->on_grace());
  EXPECT_EQ(cache->grace_deadline(), 5060);
  EXPECT_TRUE(readable(*cache, before));

  *clock += 30;
  auto unlocked = bind(*cache, S1, 60);
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(unlocked->text(), "Unlocked");
  EXPECT_EQ(store.writes["cache-key-wrapped"], 1) << "the sealed copy is not rewritten";
  // Counted from the renewal, not from the old deadline: 5030 + 60.
  EXPECT_EQ(cache->grace_deadline(), 5090);
  EXPECT_TRUE(readable(*cache, before));

  auto rotated = bind(*cache, S2, 60);
  ASSERT_TRUE(rotated);
  // The number is the count of files wiped, here the single entry "a".
  EXPECT_EQ(rotated->text(), "Rotated(1)");
  EXPECT_FALSE(fs::exists(before.path));
  EXPECT_EQ(cache->count(), 0u);
  CacheEntry after = cache_content(*cache, "b", 10);
  EXPECT_TRUE(readable(*cache, after));

  // Restart within the deadline: the grace copy opens the rotated key.
  cache.reset();
  auto restarted = start();
  ASSERT_TRUE(restarted);
  EXPECT_FALSE(restarted->is_locked());
  EXPECT_TRUE(readable(*restarted, after));
}

TEST_F(KeyStoreTest, SignOutLocksAndTheSameKeyReopens) {
  auto cache = start();
  const std::string S1 = server_text(1);
  ASSERT_TRUE(bind(*cache, S1, 60));
  CacheEntry e = cache_content(*cache, "a", 100);

  ASSERT_TRUE(run(cache->unbind_server_key(store)));
  EXPECT_TRUE(cache->is_locked());
  EXPECT_EQ(cache->grace_deadline(), 0);
  // Still true after the unbinding: the cache stays tied to a server key, with its deadline at 0,
  // and does not fall back to a local key.
  EXPECT_TRUE(cache->on_grace());
  EXPECT_FALSE(store.values.count("cache-key-grace"));
  EXPECT_TRUE(store.values.count("cache-key-wrapped"));
  // The file is still on disk, but a locked cache does not report it; the same lookup succeeds
  // after the next binding.
  EXPECT_FALSE(cache->lookup("a", "va"));
  auto locked = cache->read_range(e, 0, 10);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().text(), "кеш закрыт до связи с сервером");

  auto again = bind(*cache, S1, 60);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text(), "Unlocked");
  EXPECT_TRUE(cache->lookup("a", "va"));
  EXPECT_TRUE(readable(*cache, e));
}

TEST_F(KeyStoreTest, RestartPastTheDeadlineLocksUntilTheNextBinding) {
  auto cache = start();
  const std::string S1 = server_text(1);
  ASSERT_TRUE(bind(*cache, S1, 100));
  CacheEntry e = cache_content(*cache, "a", 100);
  cache.reset();

  *clock += 100;
  // The clock is at 5100, exactly the deadline, which still counts as in time.
  auto on_time = start();
  ASSERT_TRUE(on_time);
  EXPECT_FALSE(on_time->is_locked());
  on_time.reset();

  *clock += 1;
  // At 5101 the start locks, which also shows that the restart at 5100 did not extend the
  // deadline.
  auto late = start();
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->is_locked());
  EXPECT_TRUE(late->on_grace());
  EXPECT_FALSE(store.values.count("cache-key-grace"));
  auto unlocked = bind(*late, S1, 100);
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(unlocked->text(), "Unlocked");
  EXPECT_TRUE(readable(*late, e));
}

TEST_F(KeyStoreTest, DamagedSealedCopyRotatesInsteadOfLockingForGood) {
  auto cache = start();
  const std::string S1 = server_text(1);
  ASSERT_TRUE(bind(*cache, S1, 100));
  cache_content(*cache, "a", 100);
  auto w = read_wrapped(store.values["cache-key-wrapped"]);
  ASSERT_TRUE(w);
  // Picks a character sure to differ from the old one, so the entry still reads as a sealed copy
  // and only its opening fails.
  w->ct[3] = w->ct[3] == 'A' ? 'B' : 'A';
  store.values["cache-key-wrapped"] = write_wrapped(*w);
  cache.reset();

  auto locked = start();
  ASSERT_TRUE(locked);
  // The grace copy is present and in time, but the key it holds cannot open the damaged sealed
  // copy.
  EXPECT_TRUE(locked->is_locked());
  auto r = bind(*locked, S1, 100);
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(r->text(), "Rotated(1)");
  EXPECT_FALSE(locked->is_locked());
  CacheEntry fresh = cache_content(*locked, "b", 10);
  EXPECT_TRUE(readable(*locked, fresh));
  // The new sealed copy opens again next time.
  auto next = bind(*locked, S1, 100);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text(), "Unlocked");
}

TEST_F(KeyStoreTest, StoreFailuresStopTheBindingWhereTheyHappen) {
  auto cache = start();
  const std::string S1 = server_text(1);
  CacheEntry e = cache_content(*cache, "a", 100);

  // Storing the sealed copy is the first step of a first binding, so this failure leaves the local
  // key and the flags untouched.
  store.fail_writes = {"cache-key-wrapped"};
  auto r = bind(*cache, S1, 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::Io);
  EXPECT_TRUE(store.values.count("cache-key"))
      << "nothing before the failure is undone, nothing after runs";
  EXPECT_FALSE(cache->on_grace());
  EXPECT_TRUE(readable(*cache, e));

  // A failed grace write leaves the new key installed but the flags as they were.
  store.fail_writes = {"cache-key-grace"};
  // This time the sealed copy is stored, the local key deleted and the key installed before the
  // grace write fails. The flags are set after that write, so on_grace() stays false.
  auto g = bind(*cache, S1, 100);
  ASSERT_FALSE(g);
  EXPECT_FALSE(store.values.count("cache-key"));
  EXPECT_FALSE(cache->on_grace());
  EXPECT_FALSE(cache->is_locked());
  EXPECT_TRUE(readable(*cache, e));

  // Unbinding whose grace deletion fails still empties the slot.
  store.fail_writes.clear();
  ASSERT_TRUE(bind(*cache, S1, 100));
  store.fail_writes = {"cache-key-grace"};
  auto u = run(cache->unbind_server_key(store));
  ASSERT_FALSE(u);
  // The slot is emptied before the grace entry is deleted, so a store failure cannot keep the
  // cache open.
  EXPECT_TRUE(cache->is_locked());
}

TEST_F(KeyStoreTest, OverlappingRotationsLeaveOneKeyInSlotAndStore) {
  auto cache = start();
  ASSERT_TRUE(bind(*cache, server_text(1), 1000));
  store.yield = true;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const int64_t now = clock->load();
    // Both bindings are started before either result is awaited, and the yielding store gives them
    // chances to interleave. Seeds 10 and 11, then 12 and 13 and so on, bring server keys not used
    // in earlier rounds.
    auto a =
        test::spawn_future(cache->bind_server_key(store, server_text(10 + 2 * round), 1000, now));
    auto b =
        test::spawn_future(cache->bind_server_key(store, server_text(11 + 2 * round), 1000, now));
    auto ra = a.get();
    auto rb = b.get();
    ASSERT_TRUE(ra) << error_text(ra);
    ASSERT_TRUE(rb) << error_text(rb);
    // What the slot holds now must be what a restart restores.
    CacheEntry e = cache_content(*cache, "r" + std::to_string(round), 100);
    // Opened while the first cache is still alive. If the slot had kept one binding's key and the
    // store the other's, the file just written would not be readable here.
    auto restarted = start();
    ASSERT_TRUE(restarted);
    EXPECT_FALSE(restarted->is_locked());
    EXPECT_TRUE(readable(*restarted, e));
  }
}

TEST_F(KeyStoreTest, WorksWithTheEncryptedSecretsFile) {
  secrets::Key master{};
  master.fill(7);
  auto file_store =
      std::make_shared<EncryptedFileSecretStore>(tmp.path() / "inst" / "secrets.bin", master);
  auto opened = run(open_content_cache(dir, 1 << 20, *file_store));
  ASSERT_TRUE(opened) << error_text(opened);
  auto cache = *opened;
  auto r = run(cache->bind_server_key(*file_store, server_text(4), 60, unix_now()));
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(r->text(), "Bound");
  auto wrapped = run(Wrapped::deserialize(*file_store, "cache-key-wrapped"));
  ASSERT_TRUE(wrapped);
  ASSERT_TRUE(wrapped->has_value());
  // The fingerprint is taken from the decoded key bytes, not from the server's text.
  EXPECT_EQ((*wrapped)->fp, key_fingerprint(*parse_server_cache_key(server_text(4))));
  auto local = run(file_store->get("cache-key"));
  ASSERT_TRUE(local);
  EXPECT_FALSE(local->has_value());
}

}  // namespace
}  // namespace bm::cache
