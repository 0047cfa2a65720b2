/*
 * Probes one server from the outside in: name lookup and TCP connection, then its server-info
 * answer, then the calls that need a sign-in. run_checks drives the steps in order and passes them
 * one shared CheckList, to which they append their results. The server-info answer is the hinge:
 * the clock and version checks work from it, and without it the signed-in steps do not run. Steps
 * whose outcome matters later also return it, as a flag or an optional.
 */
#include "diagnostics/server_checks.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <cstdio>
#include <ctime>
#include <vector>

#include "client/ops/account.h"
#include "client/ops/server.h"
#include "client/relogin.h"
#include "diagnostics/deadline.h"
#include "encoding/semver.h"
#include "version/version.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace bm::diagnostics {

namespace {

// Applied to the lookup and to the connection separately, so the network step can take about ten
// seconds in all.
constexpr std::chrono::seconds kNetworkDeadline{5};
constexpr int64_t kLargestSkewSeconds = 120;
constexpr int64_t kExpiringTokenSeconds = 30;
constexpr std::string_view kProduct = "Brimsel";
constexpr std::string_view kContract = "1.0";

// The endpoints are filled only when `error` is clear; a lookup without error may still give none.
struct Lookup {
  boost::system::error_code error;
  std::vector<tcp::endpoint> endpoints;
};

// The strings are taken by value because the coroutine body starts only when awaited:
// check_network passes a temporary port string that is gone by then. A lookup error is stored in
// the result instead of thrown, so that it can be reported.
asio::awaitable<Lookup> resolve(std::string host, std::string port) {
  tcp::resolver resolver(co_await asio::this_coro::executor);
  Lookup out;
  auto results = co_await resolver.async_resolve(
      host, port, asio::redirect_error(asio::use_awaitable, out.error));
  if (!out.error) {
    for (const auto& entry : results) out.endpoints.push_back(entry.endpoint());
  }
  co_return out;
}

// Only tests whether the address accepts a connection; no data is sent and the socket is closed at
// once. Closing uses its own error variable so that it cannot overwrite the result of the
// connection attempt.
asio::awaitable<boost::system::error_code> connect(tcp::endpoint endpoint) {
  tcp::socket socket(co_await asio::this_coro::executor);
  boost::system::error_code error;
  co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, error));
  boost::system::error_code ignored;
  socket.close(ignored);
  co_return error;
}

// An explicit port wins, but 0 counts as none given. Without one the scheme decides, and an
// unknown scheme falls back to 443.
uint16_t port_of(const client::Url& base) {
  if (base.has_port() && base.port_number() != 0) return base.port_number();
  std::string scheme(base.scheme());
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 443;
}

// Step 1: true when the first address of the host took a TCP connection.
asio::awaitable<bool> check_network(const client::Url& base, CheckList& checks) {
  std::string host(base.host_address());
  uint16_t port = port_of(base);
  std::string where = host + ":" + std::to_string(port);
  auto lookup_task = resolve(host, std::to_string(port));
  auto lookup = co_await run_with_deadline(kNetworkDeadline, std::move(lookup_task));
  // Two layers of failure are told apart here: an empty `lookup` means the deadline passed, while
  // a filled one may still carry the resolver's own error.
  if (!lookup) {
    checks.push_back(DoctorCheck::fail(
        "network", "Имя " + host + " не разрешилось за 5 секунд: проверьте сеть и DNS"));
    co_return false;
  }
  if (lookup->error) {
    checks.push_back(DoctorCheck::fail(
        "network", "Имя " + host + " не разрешилось: " + lookup->error.message()));
    co_return false;
  }
  // front() below needs at least one endpoint; on an empty vector it would be undefined behaviour.
  if (lookup->endpoints.empty()) {
    checks.push_back(DoctorCheck::fail("network", "Имя " + host + " не имеет адресов"));
    co_return false;
  }
  auto connect_task = connect(lookup->endpoints.front());
  auto connected = co_await run_with_deadline(kNetworkDeadline, std::move(connect_task));
  if (!connected) {
    checks.push_back(DoctorCheck::fail("network", "Сервер " + where + " не отвечает 5 секунд"));
    co_return false;
  }
  // The inner error_code is true when it holds an error, so this branch is the refused or
  // unreachable connection, not the successful one.
  if (*connected) {
    checks.push_back(
        DoctorCheck::fail("network", "Сервер " + where + " недоступен: " + connected->message()));
    co_return false;
  }
  checks.push_back(DoctorCheck::ok("network", "Сервер " + where + " отвечает"));
  co_return true;
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + items[i] + "\"";
  }
  return out + "]";
}

std::optional<std::string> manifest_of(const api::ServerInfo& info) {
  if (!info.client_update) return std::nullopt;
  return info.client_update->manifest_url;
}

// The whole seconds between two instants, cut toward zero, without sign.
int64_t skew_seconds(Timestamp a, Timestamp b) {
  // Seconds and nanoseconds are joined before the division so that a borrow between them counts:
  // 10.2 s against 8.9 s differs by 1.3 s and gives 1, where the seconds alone would give 2. The
  // 128-bit type keeps the product with a billion from overflowing.
  __int128 diff = (static_cast<__int128>(a.secs) - b.secs) * 1'000'000'000 +
                  (static_cast<int64_t>(a.nanos) - static_cast<int64_t>(b.nanos));
  if (diff < 0) diff = -diff;
  return static_cast<int64_t>(diff / 1'000'000'000);
}

// Step 2: tls and server_info; the decoded answer and the server's clock.
asio::awaitable<std::optional<client::ServerInfoWithDate>> check_identity(
    client::ApiClient& client, std::optional<std::string> tenant, CheckList& checks) {
  bool https = client.base().scheme() == "https";
  auto answer = co_await client::server_info_with_date(client, std::move(tenant));
  if (!answer) {
    std::string text = answer.error().user_message();
    if (https) {
      // The error text is the only sign used to blame the certificate. Other failures, such as a
      // dropped connection, say nothing about it, so tls then gets a warning while server_info
      // gets the failure.
      if (text.find("certificate") != std::string::npos) {
        checks.push_back(
            DoctorCheck::fail("tls", "Сертификат сервера не прошёл проверку: " + text));
      } else {
        checks.push_back(DoctorCheck::warn("tls", "Не удалось проверить: сервер не ответил"));
      }
    }
    checks.push_back(
        DoctorCheck::fail("server_info", "Сервер не ответил на /server-info: " + text));
    co_return std::nullopt;
  }
  if (https) {
    checks.push_back(DoctorCheck::ok("tls", "TLS установлен, сертификат сервера доверенный"));
  } else {
    checks.push_back(
        DoctorCheck::warn("tls", "Соединение без TLS: допускается только с 127.0.0.1 для тестов"));
  }
  // `info` refers into `answer`, so it must not be used after the move in the return below.
  const api::ServerInfo& info = answer->info;
  bool speaks = false;
  for (const auto& v : info.api_versions) speaks = speaks || v == kContract;
  // The product is compared before the contract, since another product's version list says nothing
  // about whether the app fits.
  if (info.product != kProduct) {
    checks.push_back(DoctorCheck::fail(
        "server_info", "По адресу отвечает не " + std::string(kProduct) + ", а " + info.product));
  } else if (speaks) {
    checks.push_back(DoctorCheck::ok("server_info", std::string(kProduct) + " " +
                                                        info.server_version + ", контракт " +
                                                        std::string(kContract)));
  } else {
    checks.push_back(DoctorCheck::fail(
        "server_info", "Сервер " + info.server_version + " говорит по контракту " +
                           quoted_list(info.api_versions) + ", приложение понимает " +
                           std::string(kContract) + ". Обновите приложение." +
                           update_hint(manifest_of(info)).value_or("")));
  }
  // The answer is returned even when the product or the contract did not match, so the clock,
  // version and signed-in steps still run.
  co_return std::move(answer).value();
}

void check_clock(const std::optional<Timestamp>& server_time, const CheckClock& now,
                 CheckList& checks) {
  if (!server_time) {
    checks.push_back(
        DoctorCheck::warn("clock", "Сервер не прислал заголовок Date, часы не проверены"));
    return;
  }
  int64_t skew = skew_seconds(now(), *server_time);
  // Exactly 120 s still passes, as does 120.9 s, because skew_seconds drops the fraction; 121 s
  // fails.
  if (skew > kLargestSkewSeconds) {
    checks.push_back(DoctorCheck::fail(
        "clock", "Часы устройства расходятся с сервером на " + std::to_string(skew) +
                     " с: включите автоматическую установку времени"));
  } else {
    checks.push_back(DoctorCheck::ok(
        "clock", "Часы совпадают с сервером (расхождение " + std::to_string(skew) + " с)"));
  }
}

semver::Version own_version() {
  SemVer v = parse_version();
  return semver::Version{v.major, v.minor, v.patch, {}, {}};
}

void check_app_version(const api::ServerInfo& info, CheckList& checks) {
  std::string app(app_version());
  if (!info.min_app_version) {
    checks.push_back(
        DoctorCheck::ok("app_version", "Версия " + app + ", сервер требований не ставит"));
    return;
  }
  const std::string& minimum = *info.min_app_version;
  // A minimum that cannot be parsed gives a warning rather than a failure, as nothing can be
  // concluded about the app from it. An app version equal to the minimum passes.
  auto parsed = semver::parse(minimum);
  if (!parsed) {
    checks.push_back(
        DoctorCheck::warn("app_version", "Сервер прислал неразборчивую min_app_version"));
  } else if (semver::compare(own_version(), *parsed) < 0) {
    checks.push_back(DoctorCheck::fail(
        "app_version", "Нужна версия приложения не ниже " + minimum + ", установлена " + app +
                           ". Обновите приложение." + update_hint(manifest_of(info)).value_or("")));
  } else {
    checks.push_back(
        DoctorCheck::ok("app_version", "Версия " + app + " не ниже требуемой " + minimum));
  }
}

asio::awaitable<void> check_token(client::ApiClient& client, CheckList& checks) {
  // The remaining lifetime has to be read before GET me: that call may renew the token, and
  // afterwards the old one's state could no longer be seen. An unknown lifetime counts as
  // expiring; 29 s does too, 30 s does not.
  auto ttl = co_await client.token_ttl();
  bool expiring = !ttl || *ttl < std::chrono::seconds(kExpiringTokenSeconds);
  auto me = co_await client::me(client);
  if (me) {
    // The name shown falls back from the display name to the login and then to a general word.
    std::string label = me->display_name ? *me->display_name
                        : me->login      ? *me->login
                                         : std::string("пользователь");
    if (expiring) {
      checks.push_back(
          DoctorCheck::fixed("token", "Токен истекал и обновлён; вход: " + label, "refresh"));
    } else {
      checks.push_back(DoctorCheck::ok("token", "Вход действует: " + label));
    }
    co_return;
  }
  std::string text = me.error().user_message();
  // Separates errors that only a new sign-in cures from others, such as a failed request, where
  // the sign-in itself may still be good.
  if (client::needs_relogin(me.error())) {
    checks.push_back(DoctorCheck::fail("token", "Нужен повторный вход: " + text));
  } else {
    checks.push_back(DoctorCheck::fail("token", "Не удалось проверить вход: " + text));
  }
}

asio::awaitable<std::optional<api::Policy>> check_policy(client::ApiClient& client,
                                                         CheckList& checks) {
  auto policy = co_await client::policy(client);
  if (!policy) {
    checks.push_back(
        DoctorCheck::fail("policy", "Политика не получена: " + policy.error().user_message()));
    co_return std::nullopt;
  }
  const api::Policy& p = policy.value();
  // A missing minimum and one that does not parse both end up empty here, and the version
  // comparison is then skipped.
  std::optional<semver::Version> minimum =
      p.min_app_version ? semver::parse(*p.min_app_version) : std::nullopt;
  // The wipe order is tested first, so it is the one reported even when the app is also too old.
  // An absent flag counts as no order.
  if (p.wipe.value_or(false)) {
    checks.push_back(
        DoctorCheck::fail("policy", "Получена команда удалённого стирания устройства"));
  } else if (minimum && semver::compare(*minimum, own_version()) > 0) {
    checks.push_back(DoctorCheck::fail("policy", "Политика требует версию не ниже " +
                                                     *p.min_app_version + ", установлена " +
                                                     std::string(app_version())));
  } else {
    checks.push_back(DoctorCheck::ok("policy", "Политика получена"));
  }
  co_return std::move(policy).value();
}

asio::awaitable<void> check_device(client::ApiClient& client, CheckList& checks) {
  // Without a device identifier there is nothing to ask the server about, so the step ends with a
  // warning and sends no request for the device.
  auto id = co_await client.device_id();
  if (!id) {
    checks.push_back(DoctorCheck::warn("device", "Устройство ещё не зарегистрировано"));
    co_return;
  }
  auto device = co_await client::own_device(client);
  if (!device) {
    checks.push_back(DoctorCheck::fail(
        "device", "Сведения об устройстве не получены: " + device.error().user_message()));
    co_return;
  }
  auto status = device->status;
  // A pending wipe and a finished one are reported alike. Any status other than these two and
  // Revoked counts as good.
  if (status == api::DeviceStatus::Wiped || status == api::DeviceStatus::WipePending) {
    checks.push_back(DoctorCheck::fail("device", "Для устройства назначено стирание"));
  } else if (status == api::DeviceStatus::Revoked) {
    checks.push_back(DoctorCheck::fail("device", "Доступ устройства отозван администратором"));
  } else {
    checks.push_back(DoctorCheck::ok("device", "Устройство " + device->info.name));
  }
}

}  // namespace

std::optional<std::string> update_hint(const std::optional<std::string>& manifest_url) {
  if (!manifest_url) return std::nullopt;
  return " Обновление: " + *manifest_url;
}

std::string format_date_dmy(Timestamp t) {
  std::time_t secs = static_cast<std::time_t>(t.secs);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[32];
  // tm_mon counts from 0 and tm_year from 1900, so 16.12.2026 is held as 16, 11 and 126.
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  return text;
}

// `client` is held by reference across the suspensions, so it must outlive the whole run.
asio::awaitable<ServerChecks> run_checks(client::ApiClient& client,
                                         std::optional<std::string> tenant, CheckClock now) {
  ServerChecks out;
  bool reachable = co_await check_network(client.base(), out.checks);
  std::optional<Timestamp> server_time;
  if (reachable) {
    auto identity = co_await check_identity(client, std::move(tenant), out.checks);
    if (identity) {
      out.server_info = std::move(identity->info);
      server_time = identity->server_time;
      check_clock(server_time, now, out.checks);
      check_app_version(*out.server_info, out.checks);
    }
  }
  // Asked even when the server was not reached, so that a missing sign-in shows up in the report
  // next to a network failure.
  if (!co_await client.is_signed_in()) {
    out.checks.push_back(DoctorCheck::warn("token", "Вход не выполнен"));
    co_return out;
  }
  // No server-info answer means the server was unreachable or did not reply, and the signed-in
  // calls would go to that same server. Past this point a failed token check does not stop the
  // policy and device steps.
  if (!out.server_info) co_return out;
  co_await check_token(client, out.checks);
  out.policy = co_await check_policy(client, out.checks);
  co_await check_device(client, out.checks);
  co_return out;
}

}  // namespace bm::diagnostics
