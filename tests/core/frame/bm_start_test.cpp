// bm_start and bm_start_light on a data directory with configured storages
// and stored sign-ins, against the devserver. Driven in-process through
// start_instance; under ctest every test runs in a process of its own, and
// each test uses instance names of its own so that the whole binary can run
// in one process too.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/token.h"
#include "cache/content_cache.h"
#include "client/api_client.h"
#include "core/support/client_fixture.h"
#include "core/support/devserver_fixture.h"
#include "core/support/files.h"
#include "core/support/log_catcher.h"
#include "core/support/service_hooks.h"
#include "core/support/temp_dir.h"
#include "encoding/base64.h"
#include "frame/frame.h"
#include "instance/storage_entry.h"
#include "secrets/encrypted_file_store.h"
#include "transport/http_transport.h"

namespace bm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;
using test::write_file;

const std::string kStarted = R"({"ok":true,"result":{"already":false,"started":true}})";

secrets::Key master() {
  secrets::Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(3 * i + 1);
  return key;
}
std::string master_text() {
  auto k = master();
  return base64_encode(k.data(), k.size());
}

std::string take(char* c) {
  std::string s = c == nullptr ? "<null>" : c;
  std::free(c);
  return s;
}

transport::TransportConfig direct() {
  transport::TransportConfig config;
  config.proxy = transport::ProxyMode::none();
  return config;
}

// POST to the devserver's control side; gives the answer's status.
int control_post(const bm::test::DevServer& server, const std::string& path,
                 const std::string& body) {
  auto through = std::move(transport::make_transport(direct())).value();
  transport::HttpRequest request;
  request.method = "POST";
  request.url = server.control_url() + path;
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::make_shared<const transport::Bytes>(body.begin(), body.end());
  auto answer = run(through->send(std::move(request)));
  return answer ? answer->status() : 0;
}

// Signs `login` in with the password grant and gives the record a client
// keeps, as obtained `age` ago.
api::StoredTokens sign_in(const bm::test::DevServer& server, const std::string& login,
                          const std::string& password, std::chrono::seconds age = 0s) {
  auto store = std::make_shared<test::MemorySecretStore>();
  auto client = std::move(client::ApiClient::create(server.http_url(), api::Platform::Linux, store,
                                                    "tokens:x", direct()))
                    .value();
  api::TokenRequest request(api::GrantType::Password);
  request.login = login;
  request.password = password;
  auto set = run(client->request_token(request));
  EXPECT_TRUE(set) << set.error().display();
  api::StoredTokens record{set ? *set : api::TokenSet{}, Timestamp::now(), std::nullopt};
  record.obtained_at.secs -= age.count();
  return record;
}

// The instance's store as an earlier run left it.
void store_secret(const fs::path& dir, const std::string& name, const std::string& value) {
  EncryptedFileSecretStore store(dir / "secrets.bin", master());
  ASSERT_TRUE(run(store.set(name, value)));
}

std::shared_ptr<Service> started(const std::string& name) {
  auto svc = find_core(name);
  EXPECT_TRUE(svc) << name;
  return svc;
}

// GET me through the storage's client: the login it is signed in as.
std::string me(StorageEntry& entry) {
  auto answer = run(entry.client->request_json(client::Method::Get, {"me"}, {}, std::nullopt));
  if (!answer) return "error: " + answer.error().display();
  return answer->value("login", "");
}

// The value of a secret once it is there, waiting up to five seconds.
std::optional<std::string> await_secret(Service& svc, const std::string& name,
                                        std::chrono::milliseconds limit = 5s) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto got = run(svc.secrets()->get(name));
    if (got && *got) return **got;
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

class BmStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << server_.error();
    ASSERT_EQ(control_post(server_, "/seed",
                           R"({"users": [{"login": "user", "password": "password"},
                                         {"login": "anna", "password": "pw-anna"}]})"),
              200);
  }
  // settings.json with these storages (key, address), no proxy.
  std::string settings(const std::vector<std::pair<std::string, std::string>>& storages) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [key, address] : storages) list.push_back({{"key", key}, {"server", address}});
    return nlohmann::json{{"proxy", {{"mode", "none"}}}, {"storages", list}}.dump(2);
  }
  fs::path prepare(const std::string& name, const std::string& settings_text) {
    fs::path dir = tmp_.path() / name;
    fs::create_directories(dir);
    write_file(dir / "settings.json", settings_text);
    return dir;
  }
  std::string start(const std::string& name, bool light) {
    std::string root = tmp_.path().string();
    return take(start_instance(root.c_str(), name.c_str(), master_text().c_str(), light));
  }

  bm::test::DevServer server_;
  TempDir tmp_;
};

TEST_F(BmStart, TwoStoragesWithStoredTokensComeUpSignedIn) {
  const std::string name = "two-storages";
  fs::path dir = prepare(name, settings({{"s1", server_.http_url()}, {"s2", server_.http_url()}}));
  // s1's tokens ran out an hour ago: its first request renews them.
  api::StoredTokens first = sign_in(server_, "user", "password", 2h);
  store_secret(dir, "tokens:s1", api::write_stored_tokens(first));
  store_secret(dir, "tokens:s2", api::write_stored_tokens(sign_in(server_, "anna", "pw-anna")));

  ASSERT_EQ(start(name, false), kStarted);
  auto svc = started(name);
  ASSERT_TRUE(svc);
  auto s1 = run(svc->storages().find("s1"));
  auto s2 = run(svc->storages().find("s2"));
  ASSERT_TRUE(s1 && s2);
  EXPECT_TRUE(run(s1->client->is_signed_in()));
  EXPECT_TRUE(run(s2->client->is_signed_in()));
  EXPECT_EQ(me(*s2), "anna");
  EXPECT_FALSE(fs::exists(dir / "refresh-s2.lock")) << "fresh tokens need no renewal";

  EXPECT_EQ(me(*s1), "user");
  // The renewal took the storage's lock file in the data directory itself and
  // stored the new record.
  EXPECT_TRUE(fs::exists(dir / "refresh-s1.lock"));
  auto renewed = run(svc->secrets()->get("tokens:s1"));
  ASSERT_TRUE(renewed && *renewed);
  EXPECT_NE(**renewed, api::write_stored_tokens(first));

  // The renewal's cache key reached the first storage's cache-key task, which
  // bound the content cache to it.
  EXPECT_TRUE(await_secret(*svc, "cache-key-wrapped"));
  EXPECT_TRUE(await_secret(*svc, "cache-key-grace"));
  EXPECT_FALSE(run(svc->secrets()->get("cache-key"))->has_value());
  // The binding stores its secrets first and arms the cache after them, so
  // the grace state may follow the stored entry by a moment.
  auto until = std::chrono::steady_clock::now() + 5s;
  while (!svc->content_cache()->on_grace() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(svc->content_cache()->on_grace());
  EXPECT_FALSE(svc->content_cache()->is_locked());
}

TEST_F(BmStart, AStorageThatCannotAttachIsLoggedAndTheOtherComesUp) {
  const std::string name = "one-bad";
  fs::path dir = prepare(name, settings({{"bad", "http://[::1"}, {"s1", server_.http_url()}}));
  store_secret(dir, "tokens:s1", api::write_stored_tokens(sign_in(server_, "user", "password")));
  LogCatcher log;
  ASSERT_EQ(start(name, false), kStarted);
  auto svc = started(name);
  ASSERT_TRUE(svc);
  EXPECT_EQ(run(svc->storages().all()).size(), 1u);
  auto s1 = run(svc->storages().find("s1"));
  ASSERT_TRUE(s1);
  EXPECT_EQ(me(*s1), "user");
  auto lines = log.matching(" WARN bm_core::service: хранилище не поднялось: ");
  ASSERT_EQ(lines.size(), 1u);
  auto refused = client::ApiClient::create("http://[::1", api::Platform::Linux, svc->secrets(),
                                           "tokens:bad", direct());
  ASSERT_FALSE(refused);
  EXPECT_NE(lines[0].find("хранилище не поднялось: " + refused.error().display()),
            std::string::npos)
      << lines[0];
}

TEST_F(BmStart, LightModeWritesNoSettingsAndStartsNoTask) {
  const std::string name = "light";
  const std::string text = settings({{"s1", server_.http_url()}});
  fs::path dir = prepare(name, text);
  store_secret(dir, "tokens:s1",
               api::write_stored_tokens(sign_in(server_, "user", "password", 2h)));

  ASSERT_EQ(start(name, true), kStarted);
  auto svc = started(name);
  ASSERT_TRUE(svc);
  EXPECT_TRUE(svc->light());
  EXPECT_EQ(read_file(dir / "settings.json"), text);
  auto s1 = run(svc->storages().find("s1"));
  ASSERT_TRUE(s1);
  EXPECT_TRUE(run(s1->client->is_signed_in()));
  // The sign-in works (and is renewed), but no cache-key task is there to
  // take the key the renewal brought.
  EXPECT_EQ(me(*s1), "user");
  EXPECT_TRUE(s1->client->cache_key());
  EXPECT_FALSE(await_secret(*svc, "cache-key-wrapped", 500ms));
  EXPECT_TRUE(run(svc->secrets()->get("cache-key"))->has_value());
  EXPECT_FALSE(svc->content_cache()->on_grace());
  EXPECT_EQ(read_file(dir / "settings.json"), text);
}

}  // namespace
}  // namespace bm::test
