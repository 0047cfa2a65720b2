#include "diagnostics/server_checks.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <string>
#include <vector>

#include "core/support/client_fixture.h"
#include "core/support/diagnostics_live.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "version/version.h"

namespace bm::diagnostics {
namespace {

using test::run;

// The devserver's clock stands still at this instant unless moved.
constexpr int64_t kServerNow = 1768467600;  // 2026-01-15T09:00:00Z

struct Expect {
  std::string id;
  CheckStatus status;
};

std::string shape(const CheckList& checks) {
  std::string out;
  for (const auto& c : checks) out += c.id + "=" + std::string(check_status_text(c.status)) + " ";
  return out;
}

std::string message_of(const CheckList& checks, const std::string& id) {
  for (const auto& c : checks) {
    if (c.id == id) return c.message.value_or("");
  }
  return "<no " + id + ">";
}

using bm::test::DiagnosticsServer;

// One case: the shared server and a fresh client signed in to it.
struct Case {
  DiagnosticsServer& server;
  client::ApiClient& client;
  nlohmann::json control(const std::string& method, const std::string& path,
                         const nlohmann::json& body) {
    return server.control(method, path, body);
  }
  const std::string& device_id() const { return server.device_id(); }
};

// Sets the client's clock so that its token has `seconds_left` of life.
void token_life(Case& c, int64_t seconds_left) {
  auto tokens = run(c.client.tokens());
  Timestamp at = tokens->obtained_at;
  at.secs += static_cast<int64_t>(tokens->set.expires_in) - seconds_left;
  c.client.set_clock([at] { return at; });
}

class ServerChecks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new DiagnosticsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static DiagnosticsServer& server() { return *server_; }

 private:
  static inline DiagnosticsServer* server_ = nullptr;
};

struct Row {
  std::string name;
  std::function<void(Case&)> setup;
  int64_t skew_s;
  std::string shape;
  std::string id;
  std::string message;
};

const std::string kFull =
    "network=ok tls=warn server_info=ok clock=ok app_version=ok token=ok policy=ok device=ok ";

TEST_F(ServerChecks, TableAgainstTheDevserver) {
  auto none = [](Case&) {};
  auto info = [](nlohmann::json keys) {
    return [keys](Case& d) { d.control("POST", "/server-info", keys); };
  };
  auto device = [](std::string status) {
    return [status](Case& d) {
      d.control("POST", "/auth",
                {{"device_status", {{"device_id", d.device_id()}, {"status", status}}}});
    };
  };
  std::string app(app_version());
  const std::vector<Row> rows = {
      {"all well", none, 0, kFull, "network", "Сервер 127.0.0.1:{port} отвечает"},
      {"plain http", none, 0, kFull, "tls",
       "Соединение без TLS: допускается только с 127.0.0.1 для тестов"},
      {"another product", info({{"product", "Другой"}}), 0,
       "network=ok tls=warn server_info=fail clock=ok app_version=ok token=ok policy=ok device=ok ",
       "server_info", "По адресу отвечает не Brimsel, а Другой"},
      {"two contracts", info({{"api_versions", {"1.0", "2.0"}}}), 0, kFull, "server_info",
       "Brimsel 1.4.2, контракт 1.0"},
      {"unknown contract with a hint",
       info({{"api_versions", {"1.1"}}, {"client_update", {{"manifest_url", "https://u.test/m"}}}}),
       0,
       "network=ok tls=warn server_info=fail clock=ok app_version=ok token=ok policy=ok device=ok ",
       "server_info",
       "Сервер 1.4.2 говорит по контракту [\"1.1\"], приложение понимает 1.0. Обновите "
       "приложение. Обновление: https://u.test/m"},
      {"skew 120 s", none, 120, kFull, "clock", "Часы совпадают с сервером (расхождение 120 с)"},
      {"skew -121 s", none, -121,
       "network=ok tls=warn server_info=ok clock=fail app_version=ok token=ok policy=ok device=ok ",
       "clock",
       "Часы устройства расходятся с сервером на 121 с: включите автоматическую установку времени"},
      {"min version equal", info({{"min_app_version", app}}), 0, kFull, "app_version",
       "Версия " + app + " не ниже требуемой " + app},
      {"min version above",
       info({{"min_app_version", "99.0.0"}, {"client_update", {{"manifest_url", "https://u/m"}}}}),
       0,
       "network=ok tls=warn server_info=ok clock=ok app_version=fail token=ok policy=ok device=ok ",
       "app_version",
       "Нужна версия приложения не ниже 99.0.0, установлена " + app +
           ". Обновите приложение. Обновление: https://u/m"},
      {"min version unreadable", info({{"min_app_version", "новая"}}), 0,
       "network=ok tls=warn server_info=ok clock=ok app_version=warn token=ok policy=ok device=ok ",
       "app_version", "Сервер прислал неразборчивую min_app_version"},
      {"no min version", info({{"min_app_version", nullptr}}), 0, kFull, "app_version",
       "Версия " + app + ", сервер требований не ставит"},
      {"token 29 s", [](Case& d) { token_life(d, 29); }, 0,
       "network=ok tls=warn server_info=ok clock=ok app_version=ok token=fixed policy=ok "
       "device=ok ",
       "token", "Токен истекал и обновлён; вход: Тестовый пользователь"},
      {"token 30 s", [](Case& d) { token_life(d, 30); }, 0, kFull, "token",
       "Вход действует: Тестовый пользователь"},
      {"sessions ended",
       [](Case& d) {
         d.control("POST", "/auth", {{"end_sessions", "user"}});
       },
       0,
       "network=ok tls=warn server_info=ok clock=ok app_version=ok token=fail policy=fail "
       "device=warn ",
       "token", "Нужен повторный вход: сеанс завершён"},
      {"policy with wipe",
       [](Case& d) {
         d.control("POST", "/policy", {{"wipe", true}});
       },
       0,
       "network=ok tls=warn server_info=ok clock=ok app_version=ok token=ok policy=fail device=ok ",
       "policy", "Получена команда удалённого стирания устройства"},
      {"policy min version unreadable",
       [](Case& d) {
         d.control("POST", "/policy", {{"min_app_version", "x.y"}});
       },
       0, kFull, "policy", "Политика получена"},
      {"policy min version above",
       [](Case& d) {
         d.control("POST", "/policy", {{"min_app_version", "0.2.0"}});
       },
       0,
       "network=ok tls=warn server_info=ok clock=ok app_version=ok token=ok policy=fail device=ok ",
       "policy", "Политика требует версию не ниже 0.2.0, установлена " + app},
      {"device active", device("active"), 0, kFull, "device", "Устройство test phone"},
      {"device wipe pending", device("wipe_pending"), 0,
       "network=ok tls=warn server_info=ok clock=ok app_version=ok token=ok policy=ok device=fail ",
       "device", "Для устройства назначено стирание"},
      // A revoked or wiped device is refused on every authenticated call.
      {"device revoked", device("revoked"), 0,
       "network=ok tls=warn server_info=ok clock=ok app_version=ok token=fail policy=fail "
       "device=warn ",
       "token", "Нужен повторный вход: устройство отключено администратором"},
      // A wiped device keeps its sign-in (403), so its device record is asked
      // for and refused as well.
      {"device wiped", device("wiped"), 0,
       "network=ok tls=warn server_info=ok clock=ok app_version=ok token=fail policy=fail "
       "device=fail ",
       "token", "Нужен повторный вход: данные устройства стёрты"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(server().ok()) << server().error();
    auto client = server().fresh();
    ASSERT_TRUE(client) << server().error();
    Case c{server(), *client};
    row.setup(c);
    Timestamp now{kServerNow + row.skew_s, 0};
    auto checks = run(run_checks(*client, std::nullopt, [now] { return now; }));
    EXPECT_EQ(shape(checks.checks), row.shape);
    std::string expected = row.message;
    auto at = expected.find("{port}");
    if (at != std::string::npos) {
      expected.replace(at, 6, std::to_string(server().server().http_port()));
    }
    EXPECT_EQ(message_of(checks.checks, row.id), expected);
    EXPECT_TRUE(checks.server_info.has_value());
  }
}

TEST_F(ServerChecks, WithoutTokensTheRunEndsWithTheTokenWarning) {
  ASSERT_TRUE(server().ok()) << server().error();
  auto client = server().fresh(false);
  ASSERT_TRUE(client) << server().error();
  Timestamp now{kServerNow, 0};
  auto checks = run(run_checks(*client, std::nullopt, [now] { return now; }));
  EXPECT_EQ(shape(checks.checks),
            "network=ok tls=warn server_info=ok clock=ok app_version=ok token=warn ");
  EXPECT_EQ(message_of(checks.checks, "token"), "Вход не выполнен");
  EXPECT_FALSE(checks.policy.has_value());
}

TEST_F(ServerChecks, TheTenantTravelsWithServerInfo) {
  ASSERT_TRUE(server().ok()) << server().error();
  auto client = server().fresh();
  ASSERT_TRUE(client) << server().error();
  (void)run(run_checks(*client, std::string("t1")));
  auto log = server().take_requests();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].target, "/api/client/v1/server-info?tenant=t1");
  EXPECT_EQ(log[1].target, "/api/client/v1/me");
  EXPECT_EQ(log[2].target, "/api/client/v1/policy");
  EXPECT_EQ(log[3].target, "/api/client/v1/devices/self");
}

struct Unreachable {
  std::string name;
  std::string server;
  std::string shape;
  std::string message_prefix;
};

// Servers that cannot be reached: only the network record, then the token
// record of a client without tokens.
TEST_F(ServerChecks, UnreachableServers) {
  // A port that was just free and is closed again.
  int closed_port = 0;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    closed_port = acceptor.local_endpoint().port();
  }
  const std::vector<Unreachable> rows = {
      {"closed port", "http://127.0.0.1:" + std::to_string(closed_port), "network=fail token=warn ",
       "Сервер 127.0.0.1:" + std::to_string(closed_port) + " недоступен: "},
      {"name that does not resolve", "https://no-such-host.invalid", "network=fail token=warn ",
       "Имя no-such-host.invalid не разрешилось"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto secrets = std::make_shared<test::MemorySecretStore>();
    transport::TransportConfig config;
    config.proxy = transport::ProxyMode::none();
    auto made =
        client::ApiClient::create(row.server, api::Platform::Aurora, secrets, "tokens:x", config);
    ASSERT_TRUE(made.ok());
    auto checks = run(run_checks(*made.value(), std::nullopt));
    EXPECT_EQ(shape(checks.checks), row.shape);
    EXPECT_EQ(message_of(checks.checks, "network").rfind(row.message_prefix, 0), 0u)
        << message_of(checks.checks, "network");
    EXPECT_FALSE(checks.server_info.has_value());
  }
}

TEST_F(ServerChecks, HttpsWithAnUntrustedCertificateFailsTls) {
  ASSERT_TRUE(server().ok()) << server().error();
  auto secrets = std::make_shared<test::MemorySecretStore>();
  transport::TransportConfig config;
  config.proxy = transport::ProxyMode::none();
  auto made = client::ApiClient::create(server().server().https_url(), api::Platform::Aurora,
                                        secrets, "tokens:x", config);
  ASSERT_TRUE(made.ok());
  auto checks = run(run_checks(*made.value(), std::nullopt));
  EXPECT_EQ(shape(checks.checks), "network=ok tls=fail server_info=fail token=warn ");
  EXPECT_EQ(message_of(checks.checks, "tls").rfind("Сертификат сервера не прошёл проверку: ", 0),
            0u)
      << message_of(checks.checks, "tls");
}

TEST(ServerCheckTexts, UpdateHintAndDates) {
  EXPECT_EQ(update_hint(std::nullopt), std::nullopt);
  EXPECT_EQ(update_hint(std::string("https://u/m")), " Обновление: https://u/m");
  EXPECT_EQ(format_date_dmy(Timestamp{1797379200, 0}), "16.12.2026");
  EXPECT_EQ(format_date_dmy(Timestamp{0, 0}), "01.01.1970");
}

}  // namespace
}  // namespace bm::diagnostics
