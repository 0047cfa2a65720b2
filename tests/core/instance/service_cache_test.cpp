// The content cache that a start brings up: where its key comes from, when the
// grace copy opens a server-bound key, and which damage fails the start.

#include <gtest/gtest.h>

#include "cache/cache_key.h"
#include "cache/content_cache.h"
#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/log_catcher.h"
#include "core/support/service_hooks.h"
#include "core/support/temp_dir.h"
#include "encoding/base64.h"

namespace bm::test {
namespace {

namespace fs = std::filesystem;
using test::MemorySecretStore;
using test::TempDir;

// A fixed clock, in the same seconds as the grace deadlines, so the rows can sit exactly on the
// boundary: kNow still opens, kNow - 1 is spent.
constexpr int64_t kNow = 1'800'000'000;
constexpr const char* kLockedLine = " INFO bm_core::cache: кеш закрыт до связи с сервером";

cache::ServerKey filled(uint8_t b) {
  cache::ServerKey k;
  k.fill(b);
  return k;
}
// The server key seals kContent, the key of the cache itself. Different fill bytes keep the two
// apart, and 0x33 in the table is a third key that does not match the sealed copy.
const cache::ServerKey kServer = filled(0x11);
const std::vector<uint8_t> kContent(32, 0x22);

// The sealed copy of kContent as the store holds it. rows() calls this once and reuses the text,
// so a row's before and after values are the same string.
std::string wrapped_text() {
  return cache::write_wrapped(cache::wrap_cache_key(kServer, kContent).value());
}
// The grace copy carries the server key in base64url together with its deadline. A key other than
// kServer gives a well-formed copy that does not fit the sealed key.
std::string grace_text(const cache::ServerKey& server, int64_t until) {
  return cache::write_grace({base64url_encode(server.data(), server.size()), until});
}

// Secret values: what a row stores before the start and expects after it.
// kAbsent marks a name that must not be there; kFresh a new cache-key of 32
// random bytes.
const std::string kAbsent = "<absent>";
// The new key is random, so its text cannot be written in the table; this mark asks the loop to
// check its form instead.
const std::string kFresh = "<fresh 32 bytes>";

// One start and its outcome. The defaults let a failing row stop after error, since the fields
// behind it are not checked then. The after map need not be complete: a name left out of it is not
// checked.
struct Row {
  const char* name;
  std::map<std::string, std::string> before;
  std::string error;  // the start fails with this text; empty: it succeeds
  bool locked = false;
  bool on_grace = false;
  int64_t deadline = 0;
  std::map<std::string, std::string> after;
};

std::vector<Row> rows() {
  const std::string wrapped = wrapped_text();
  // 32 bytes encode to 44 characters, the last being one "=" of padding; cutting at 43 drops just
  // that, which is enough for the key to be refused.
  const std::string local = base64_encode(std::vector<uint8_t>(32, 0x44));
  return {
      {"fresh store makes cache-key",
       {},
       "",
       false,
       false,
       0,
       {{"cache-key", kFresh}, {"cache-key-wrapped", kAbsent}, {"cache-key-grace", kAbsent}}},
      {"43 characters without padding", {{"cache-key", local.substr(0, 43)}}, "ключ кеша испорчен"},
      {"16 bytes",
       {{"cache-key", base64_encode(std::vector<uint8_t>(16, 1))}},
       "ключ кеша неверной длины"},
      {"sealed key without grace copy is locked",
       {{"cache-key-wrapped", wrapped}},
       "",
       true,
       true,
       0,
       {{"cache-key-grace", kAbsent}, {"cache-key", kAbsent}}},
      {"sealed key wins over cache-key, which stays",
       {{"cache-key-wrapped", wrapped}, {"cache-key", local}},
       "",
       true,
       true,
       0,
       {{"cache-key", local}, {"cache-key-wrapped", wrapped}}},
      {"grace until equal to now opens",
       {{"cache-key-wrapped", wrapped}, {"cache-key-grace", grace_text(kServer, kNow)}},
       "",
       false,
       true,
       kNow,
       {{"cache-key-grace", grace_text(kServer, kNow)}}},
      {"grace one second spent is deleted",
       {{"cache-key-wrapped", wrapped}, {"cache-key-grace", grace_text(kServer, kNow - 1)}},
       "",
       true,
       true,
       0,
       {{"cache-key-grace", kAbsent}, {"cache-key-wrapped", wrapped}}},
      {"grace with a wrong fingerprint is deleted",
       {{"cache-key-wrapped", wrapped}, {"cache-key-grace", grace_text(filled(0x33), kNow + 60)}},
       "",
       true,
       true,
       0,
       {{"cache-key-grace", kAbsent}}},
      {"grace key not base64url is deleted",
       {{"cache-key-wrapped", wrapped},
        {"cache-key-grace", cache::write_grace({"not*base64", kNow + 60})}},
       "",
       true,
       true,
       0,
       {{"cache-key-grace", kAbsent}}},
      {"grace not JSON stays",
       {{"cache-key-wrapped", wrapped}, {"cache-key-grace", "not json"}},
       "",
       true,
       true,
       0,
       {{"cache-key-grace", "not json"}}},
      {"grace missing its deadline stays",
       {{"cache-key-wrapped", wrapped}, {"cache-key-grace", R"({"key":"x"})"}},
       "",
       true,
       true,
       0,
       {{"cache-key-grace", R"({"key":"x"})"}}},
      {"sealed copy not readable counts as absent: cache-key is used",
       {{"cache-key-wrapped", "{}"}, {"cache-key", local}},
       "",
       false,
       false,
       0,
       {{"cache-key", local}, {"cache-key-wrapped", "{}"}}},
  };
}

TEST(ServiceCache, BringUpTable) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    auto store = std::make_shared<MemorySecretStore>();
    store->values = row.before;
    auto p = params(tmp.path() / "inst", store);
    // Without the fixed clock the grace rows would depend on the day the test runs.
    p.clock = [] { return kNow; };
    // Created before open(), because the line about the locked cache is logged during the start.
    LogCatcher log;
    auto svc = open(std::move(p));

    if (!row.error.empty()) {
      ASSERT_FALSE(svc);
      EXPECT_EQ(svc.error().kind(), CoreError::Kind::Message);
      EXPECT_EQ(svc.error().display(), row.error);
      EXPECT_EQ(store->values, row.before) << "a failed start changes no secret";
      // A failed start leaves no service to look into, so the checks below are for successful
      // rows.
      continue;
    }
    ASSERT_TRUE(svc) << svc.error().display();
    const auto& cache = (*svc)->content_cache();
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->is_locked(), row.locked);
    // on_grace is true for a server-bound key even while the cache is locked and no grace copy is
    // usable; it is false when the local cache-key is in use. The deadline tells the cases apart:
    // kNow in the row whose grace copy opens the key, 0 in the locked rows.
    EXPECT_EQ(cache->on_grace(), row.on_grace);
    EXPECT_EQ(cache->grace_deadline(), row.deadline);
    EXPECT_EQ(cache->dir(), tmp.path() / "inst" / "cache");
    // A locked start logs the line exactly once, an open one not at all.
    EXPECT_EQ(log.matching(kLockedLine).size(), row.locked ? 1u : 0u);

    // A grace copy that parses but is spent, does not fit or holds a bad key is deleted. One that
    // does not parse, such as "not json" or one without its deadline, stays as it was.
    for (const auto& [name, want] : row.after) {
      auto it = store->values.find(name);
      if (want == kAbsent) {
        EXPECT_EQ(it, store->values.end()) << name;
      } else if (want == kFresh) {
        ASSERT_NE(it, store->values.end()) << name;
        // 32 bytes make ten groups of three, giving 40 characters, and two bytes left over, giving
        // four more with one "=".
        EXPECT_EQ(it->second.size(), 44u);
        auto bytes = base64_decode_strict(it->second);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), 32u);
      } else {
        ASSERT_NE(it, store->values.end()) << name;
        EXPECT_EQ(it->second, want) << name;
      }
    }
  }
}

// What the cache wrote under the key of one start, the next start reads: the
// key is kept, not made again.
TEST(ServiceCache, SecondStartKeepsTheKeyAndReadsWhatTheFirstCached) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  auto store = std::make_shared<MemorySecretStore>();
  auto first = open(params(dir, store));
  ASSERT_TRUE(first) << first.error().display();
  // Copied out of the store before the second start, so the later comparison would notice a key
  // written over it.
  const std::string key = store->values.at("cache-key");

  const auto& cache = (*first)->content_cache();
  auto writer = cache->begin_write("n1", "v1", "\"e\"", false);
  ASSERT_TRUE(writer) << writer.error().display();
  const std::string content = "cached content";
  // append() takes bytes, hence the cast; the text's zero terminator is not part of the size.
  ASSERT_TRUE(writer->append({reinterpret_cast<const uint8_t*>(content.data()), content.size()}));
  // commit() takes the writer over, so it must not be used after this line.
  ASSERT_TRUE(cache->commit(std::move(*writer)));

  auto second = open(params(dir, store));
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(store->values.at("cache-key"), key);
  EXPECT_FALSE((*second)->content_cache()->is_locked());
  // The same two strings given to begin_write() find the entry again, now through the second
  // service with its own opened cache.
  auto entry = (*second)->content_cache()->lookup("n1", "v1");
  ASSERT_TRUE(entry);
  auto read = (*second)->content_cache()->read_range(*entry, 0, content.size());
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(std::string(read->begin(), read->end()), content);
}

// A store that cannot be read fails the start with the store's error.
TEST(ServiceCache, UnreadableStoreFailsTheStart) {
  TempDir tmp;
  auto store = std::make_shared<MemorySecretStore>();
  // Set before open(), so a read made by the start itself fails. The error keeps the kind Io,
  // unlike a damaged key, which gives a Message.
  store->fail_get = true;
  auto svc = open(params(tmp.path() / "inst", store));
  ASSERT_FALSE(svc);
  EXPECT_EQ(svc.error().kind(), CoreError::Kind::Io);
}

// The cache's size limit is the settings' cache_limit_mb in bytes.
TEST(ServiceCache, LimitComesFromTheSettings) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  fs::create_directories(dir);
  test::write_file(dir / "settings.json", R"({"cache_limit_mb": 3})");
  auto svc = open(params(dir, std::make_shared<MemorySecretStore>()));
  ASSERT_TRUE(svc) << svc.error().display();
  // 3 MB is counted in binary units: 3145728 bytes.
  EXPECT_EQ((*svc)->content_cache()->limit_bytes(), 3u * 1024 * 1024);
}

}  // namespace
}  // namespace bm::test
