// Token renewal across processes: two processes on one data directory whose
// tokens expire together, against the devserver (which ends the whole session
// when a refresh token is spent twice), and a renewal that waits while the
// flock command holds the lock file.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "client/api_client.h"
#include "core/support/child_process.h"
#include "core/support/client_fixture.h"
#include "core/support/devserver_fixture.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "log/log.h"
#include "secrets/encrypted_file_store.h"

namespace bm::client {

using namespace bm::test;
namespace {

using namespace std::chrono_literals;

constexpr const char* kChildDirEnv = "BM_REFRESH_CHILD_DIR";
constexpr const char* kChildUrlEnv = "BM_REFRESH_CHILD_URL";
const std::string kStorageKey = "s1";

secrets::Key test_key() {
  secrets::Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  return key;
}

transport::TransportConfig direct() {
  transport::TransportConfig config;
  config.proxy = transport::ProxyMode::none();
  return config;
}

// The client one process of the instance makes: the store in the data
// directory, the lock file beside it, the tokens read from the store.
std::shared_ptr<ApiClient> instance_client(const std::filesystem::path& dir,
                                           const std::string& url) {
  auto store = std::make_shared<EncryptedFileSecretStore>(dir / "secrets.bin", test_key());
  auto made =
      ApiClient::create(url, api::Platform::Linux, store, "tokens:" + kStorageKey, direct());
  if (!made) return nullptr;
  auto client = std::move(made).value();
  client->set_refresh_lock_path(dir / ("refresh-" + kStorageKey + ".lock"));
  auto text = run(store->get("tokens:" + kStorageKey));
  if (!text || !text.value()) return nullptr;
  api::StoredTokens record;
  json::Error error;
  if (!api::read_stored_tokens(*text.value(), record, error)) return nullptr;
  run(client->load_tokens(std::move(record)));
  return client;
}

// The body of one child process (started by the test below with the
// environment set): waits for the start signal, makes one authenticated
// request, which renews the expired tokens first, and prints the outcome.
TEST(ClientRefreshChild, Run) {
  const char* dir_env = std::getenv(kChildDirEnv);
  const char* url_env = std::getenv(kChildUrlEnv);
  if (dir_env == nullptr || url_env == nullptr) GTEST_SKIP() << "runs as a child process only";
  std::filesystem::path dir(dir_env);
  log::install();
  auto client = instance_client(dir, url_env);
  ASSERT_TRUE(client);
  std::printf("READY\n");  // the expired tokens are loaded
  std::fflush(stdout);
  while (!std::filesystem::exists(dir / "go")) std::this_thread::sleep_for(5ms);
  ApiRequest request;
  request.url = std::move(client->url({"me"})).value();
  auto answer = run(client->send(std::move(request)));
  auto held = run(client->tokens());
  // Log lines are written by the log's own thread: the parent stops reading
  // at RESULT, so every line of the renewal goes out first.
  log::flush();
  std::printf("RESULT %d %s\n", answer ? answer->status() : 0,
              held ? held->set.access_token.c_str() : "-");
  std::fflush(stdout);
}

TEST(ClientRefreshAcrossProcesses, ExactlyOneRenewalAndTheOtherAdopts) {
  bm::test::DevServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  test::TempDir dir;

  // Sign in once and store the tokens as if they had run out ten seconds ago.
  auto store = std::make_shared<EncryptedFileSecretStore>(dir.path() / "secrets.bin", test_key());
  auto first = std::move(ApiClient::create(server.http_url(), api::Platform::Linux, store,
                                           "tokens:" + kStorageKey, direct()))
                   .value();
  api::TokenRequest login(api::GrantType::Password);
  login.login = "user";
  login.password = "password";
  auto set = run(first->request_token(login));
  ASSERT_TRUE(set.ok()) << set.error().display();
  api::StoredTokens record{set.value(), Timestamp::now(), std::nullopt};
  record.obtained_at.secs -= static_cast<int64_t>(set->expires_in) + 10;
  ASSERT_TRUE(run(store->set("tokens:" + kStorageKey, api::write_stored_tokens(record))).ok());

  // Slow renewals, so that the second process surely asks while the first
  // one's renewal is under way.
  ASSERT_EQ(server.control()
                .send("POST", "/script",
                      {{"path", "/api/client/v1/auth/token"},
                       {"pass", true},
                       {"delay_ms", 400},
                       {"times", 2}})
                .status,
            200);
  server.control().clear_requests();

  std::map<std::string, std::string> env{{kChildDirEnv, dir.path().string()},
                                         {kChildUrlEnv, server.http_url()}};
  const auto argv = test::Child::this_test("ClientRefreshChild.Run");
  test::Child a(argv, env);
  test::Child b(argv, env);
  // Both processes hold the expired tokens before either may renew them: a
  // process that read the store only after the other's renewal has nothing
  // to adopt.
  for (test::Child* child : {&a, &b}) {
    std::string line;
    do {
      line = child->read_line(60s);
    } while (!line.empty() && line != "READY");
    ASSERT_EQ(line, "READY");
  }
  test::write_file(dir.file("go"), "");

  auto collect = [](test::Child& child, std::vector<std::string>& lines) {
    for (std::string line = child.read_line(30s); !line.empty(); line = child.read_line(30s)) {
      lines.push_back(line);
      if (line.rfind("RESULT ", 0) == 0) break;
    }
  };
  std::vector<std::string> out_a, out_b;
  collect(a, out_a);
  collect(b, out_b);
  auto result = [](const std::vector<std::string>& lines) {
    return lines.empty() ? std::string() : lines.back();
  };
  auto adopted = [](const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
      if (l.find("токены обновил другой процесс, берём его запись") != std::string::npos)
        return true;
    }
    return false;
  };

  // Both requests succeeded with the one new record.
  ASSERT_EQ(result(out_a).rfind("RESULT 200 ", 0), 0u) << result(out_a);
  EXPECT_EQ(result(out_a), result(out_b));
  EXPECT_NE(result(out_a), "RESULT 200 " + record.set.access_token);
  EXPECT_NE(adopted(out_a), adopted(out_b));

  int refreshes = 0;
  for (const auto& entry : server.control().requests(/*clear=*/false)) {
    if (entry.body.find("\"grant_type\":\"refresh_token\"") != std::string::npos) ++refreshes;
  }
  EXPECT_EQ(refreshes, 1);

  // The record in the store is the renewed one, with a fresh obtained_at.
  auto stored = run(store->get("tokens:" + kStorageKey));
  ASSERT_TRUE(stored.ok() && stored.value());
  api::StoredTokens now_stored;
  json::Error error;
  ASSERT_TRUE(api::read_stored_tokens(*stored.value(), now_stored, error));
  EXPECT_EQ("RESULT 200 " + now_stored.set.access_token, result(out_a));
  EXPECT_GT(now_stored.obtained_at, record.obtained_at);
}

// The flock command holds the lock file as another process's renewal would.
// The renewal waits for it without holding up the runtime; released with a
// newer record stored meanwhile it adopts that record, released without one
// it asks the server.
TEST(ClientRefreshAcrossProcesses, WaitsWhileFlockHoldsTheLock) {
  for (bool other_stored : {false, true}) {
    test::TempDir dir;
    auto lock = dir.path() / "refresh-s1.lock";
    test::write_file(lock.string(), "");
    // With -o only flock itself holds the lock; the command it runs reports
    // its pid (kept by the exec) so that it can be ended too.
    test::Child holder(
        {"flock", "-o", lock.string(), "-c", "echo $$; exec sleep 10 </dev/null >/dev/null 2>&1"});
    std::string line = holder.read_line();
    ASSERT_FALSE(line.empty());
    pid_t sleeper = static_cast<pid_t>(std::stol(line));

    Fixture f;
    f.client->set_refresh_lock_path(lock);
    f.sign_in(10);
    f.transport->token = {token_answer(1)};
    auto waiting = boost::asio::co_spawn(runtime::Runtime::instance().executor(),
                                         f.client->refresh_tokens(), boost::asio::use_future);
    // A second client waits for the same file: were the waits to hold worker
    // threads, both workers would now be stuck and no other task could run.
    Fixture g;
    g.client->set_refresh_lock_path(lock);
    g.sign_in(10);
    g.transport->token = {token_answer(2)};
    auto also_waiting = boost::asio::co_spawn(runtime::Runtime::instance().executor(),
                                              g.client->refresh_tokens(), boost::asio::use_future);
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(f.transport->token_requests(), 0u);
    auto probe = boost::asio::co_spawn(runtime::Runtime::instance().executor(),
                                       f.client->is_signed_in(), boost::asio::use_future);
    ASSERT_EQ(probe.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(probe.get());

    auto newer = record(*f.clock.t, 3600, "access-other");
    if (other_stored) f.secrets->values[kSecretKey] = api::write_stored_tokens(newer);
    ::kill(holder.pid(), SIGKILL);  // its lock goes with it
    ::kill(sleeper, SIGKILL);
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiting.get().ok());
    EXPECT_EQ(f.transport->token_requests(), other_stored ? 0u : 1u);
    EXPECT_EQ(run(f.client->tokens())->set.access_token,
              other_stored ? "access-other" : "access-1");
    ASSERT_EQ(also_waiting.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(also_waiting.get().ok());
  }
}

}  // namespace
}  // namespace bm::client
