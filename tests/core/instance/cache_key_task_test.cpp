// The per-storage binding of the content key to the server's key: which
// storage binds, how long the key stays usable offline, and what each outcome
// leaves in the log and the store. The bindings are run by hand on a light
// instance, where no task runs them on its own.

#include "instance/cache_key_task.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <map>

#include "api/token.h"
#include "cache/cache_key.h"
#include "cache/content_cache.h"
#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/log_catcher.h"
#include "core/support/service_hooks.h"
#include "core/support/temp_dir.h"
#include "encoding/base64.h"
#include "instance/storage_entry.h"
#include "runtime/signal.h"

namespace bm::test {
namespace {

namespace fs = std::filesystem;
using test::MemorySecretStore;
using test::TempDir;
using test::write_file;

constexpr int64_t kNow = 1'800'000'000;

std::string server_key(uint8_t fill) {
  std::vector<uint8_t> bytes(32, fill);
  return base64url_encode(bytes.data(), bytes.size());
}

api::TokenSet tokens_with(std::optional<std::string> cache_key) {
  api::TokenSet set;
  set.access_token = "a";
  set.refresh_token = "r";
  set.token_type = "Bearer";
  set.expires_in = 3600;
  set.cache_key = std::move(cache_key);
  return set;
}

class CacheKeyBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path dir = tmp_.path() / "inst";
    fs::create_directories(dir);
    write_file(dir / "settings.json", R"({"storages": [
        {"key": "s1", "server": "https://one.example"},
        {"key": "s2", "server": "https://two.example"}]})");
    auto p = params(dir, store_, true);
    p.clock = [] { return kNow; };
    auto svc = open(std::move(p));
    ASSERT_TRUE(svc) << svc.error().display();
    svc_ = std::move(svc).value();
    s1_ = run(svc_->storages().find("s1"));
    s2_ = run(svc_->storages().find("s2"));
    ASSERT_TRUE(s1_ && s2_);
  }
  void bind(StorageEntry& entry) { run(finish(bind_cache_key(*svc_, entry))); }
  static boost::asio::awaitable<bool> finish(boost::asio::awaitable<void> task) {
    co_await std::move(task);
    co_return true;
  }
  bool has(const std::string& name) { return store_->values.count(name) == 1; }

  TempDir tmp_;
  std::shared_ptr<MemorySecretStore> store_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<Service> svc_;
  std::shared_ptr<StorageEntry> s1_, s2_;
};

TEST_F(CacheKeyBinding, OnlyTheFirstStorageBinds) {
  ASSERT_TRUE(run(s2_->client->set_tokens(tokens_with(server_key(1)))));
  bind(*s2_);
  EXPECT_TRUE(has("cache-key"));
  EXPECT_FALSE(has("cache-key-wrapped"));
  EXPECT_FALSE(svc_->content_cache()->on_grace());
}

TEST_F(CacheKeyBinding, BindRenewRotateAndSignOut) {
  cache::ContentCache& cache = *svc_->content_cache();
  LogCatcher log;

  // Without a server key a local cache stays as it is.
  bind(*s1_);
  EXPECT_TRUE(has("cache-key"));
  EXPECT_FALSE(cache.on_grace());

  // The first key binds; the policy's longer grace wins over the token's hour.
  api::Policy policy;
  policy.offline_grace_s = 100000;
  svc_->policy()->set(policy);
  ASSERT_TRUE(run(s1_->client->set_tokens(tokens_with(server_key(1)))));
  bind(*s1_);
  EXPECT_FALSE(has("cache-key"));
  ASSERT_TRUE(has("cache-key-wrapped"));
  const std::string wrapped = store_->values["cache-key-wrapped"];
  auto grace = cache::read_grace(store_->values["cache-key-grace"]);
  ASSERT_TRUE(grace);
  EXPECT_EQ(grace->key, server_key(1));
  EXPECT_EQ(grace->until, kNow + 100000);
  EXPECT_TRUE(cache.on_grace());
  EXPECT_EQ(cache.grace_deadline(), kNow + 100000);
  EXPECT_FALSE(cache.is_locked());

  // Without a policy the token's whole seconds left are the grace.
  svc_->policy()->set(std::nullopt);
  bind(*s1_);
  auto renewed = cache::read_grace(store_->values["cache-key-grace"]);
  ASSERT_TRUE(renewed);
  EXPECT_LE(renewed->until, kNow + 3600);
  EXPECT_GE(renewed->until, kNow + 3590);
  EXPECT_EQ(store_->values["cache-key-wrapped"], wrapped) << "the same key is not sealed again";

  // Another server key wipes the cache and seals a new content key.
  ASSERT_TRUE(run(s1_->client->set_tokens(tokens_with(server_key(2)))));
  bind(*s1_);
  EXPECT_NE(store_->values["cache-key-wrapped"], wrapped);
  EXPECT_EQ(log.matching(" INFO bm_core::service: кеш: ключ сервера сменился, кеш стёрт (файлов 0)")
                .size(),
            1u);

  // A key that is not 32 bytes is refused and changes nothing.
  ASSERT_TRUE(run(s1_->client->set_tokens(tokens_with("c2hvcnQ"))));
  bind(*s1_);
  EXPECT_EQ(log.matching(" WARN bm_core::service: кеш: ключ сервера не принят: cache_key от "
                         "сервера не 32 байта")
                .size(),
            1u);
  EXPECT_FALSE(cache.is_locked());

  // Signed out: the cache locks at once and the grace copy goes; the sealed
  // key stays for the next sign-in.
  ASSERT_TRUE(run(s1_->client->clear_tokens()));
  bind(*s1_);
  EXPECT_TRUE(cache.is_locked());
  EXPECT_FALSE(has("cache-key-grace"));
  EXPECT_TRUE(has("cache-key-wrapped"));
}

// A secrets store in memory whose removals wait while its gate is closed.
class GatedStore final : public SecretStore {
 public:
  std::map<std::string, std::string> values;
  bool closed = false;

  void open() {
    closed = false;
    gate_.notify();
  }

  boost::asio::awaitable<Result<std::optional<std::string>>> get(std::string name) override {
    auto it = values.find(name);
    co_return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  boost::asio::awaitable<Status> set(std::string name, std::string value) override {
    values[name] = std::move(value);
    co_return Status{};
  }
  boost::asio::awaitable<Status> remove(std::string name) override {
    if (closed) {
      co_await gate_.wait();
      gate_.notify();  // and the next one waiting
    }
    values.erase(name);
    co_return Status{};
  }

 private:
  runtime::Signal gate_;
};

// The first sign-in of a storage: the binding that the new cache key wakes
// must find the token life that came with it, or the cache is open offline
// for no time at all. The token state is held busy so that the sign-in stops
// after its first step, and the binding runs to its end there; all on one
// thread, each step drained before the next.
TEST(CacheKeyTask, TheFirstSignInBindsWithTheTokensLife) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  fs::create_directories(dir);
  write_file(dir / "settings.json",
             R"({"storages": [{"key": "s1", "server": "https://one.example"}]})");
  auto store = std::make_shared<GatedStore>();
  auto p = params(dir, store, true);
  p.clock = [] { return kNow; };
  auto svc = open(std::move(p));
  ASSERT_TRUE(svc) << svc.error().display();
  auto entry = run((*svc)->storages().find("s1"));
  ASSERT_TRUE(entry);
  client::ApiClient& client = *entry->client;

  boost::asio::io_context ctx;
  auto drain = [&ctx] {
    ctx.restart();
    ctx.poll();
  };
  // A reader of the token state that waits at the gate, and a writer queued
  // behind it: the sign-in's own reads now queue behind the writer.
  store->closed = true;
  boost::asio::co_spawn(ctx, client.persist_tokens(), boost::asio::detached);
  drain();
  boost::asio::co_spawn(ctx, client.set_device_id("d"), boost::asio::detached);
  drain();

  // One turn of the storage's cache-key task.
  auto receiver = client.watch_cache_key();
  auto turn = [&]() -> boost::asio::awaitable<void> {
    if (!co_await receiver.changed()) co_return;
    (void)receiver.borrow_and_mark();
    co_await bind_cache_key(**svc, *entry);
  };
  boost::asio::co_spawn(ctx, turn, boost::asio::detached);
  auto signed_in = boost::asio::co_spawn(ctx, client.set_tokens(tokens_with(server_key(1))),
                                         boost::asio::use_future);
  drain();

  store->open();
  ctx.restart();
  ctx.run();
  ASSERT_TRUE(signed_in.get());
  cache::ContentCache& cache = *(*svc)->content_cache();
  EXPECT_TRUE(cache.on_grace());
  // The token's whole seconds left (its hour, less the moments spent here);
  // there is no policy.
  EXPECT_LE(cache.grace_deadline(), kNow + 3600);
  EXPECT_GE(cache.grace_deadline(), kNow + 3590);
  EXPECT_FALSE(cache.is_locked());
}

}  // namespace
}  // namespace bm::test
