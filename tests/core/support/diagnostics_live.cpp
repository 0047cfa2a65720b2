/*
 * Gives each test case a client in a known state on one shared devserver. fresh() seeds the
 * server, drops scripted answers, builds a client with an empty secret store and, if asked, signs
 * it in and registers a device. It ends by emptying the request log. Control calls travel over a
 * separate HTTP client, http_, which exists only if the constructor got through.
 */
#include "core/support/diagnostics_live.h"

#include "client/ops/server.h"
#include "client/ops/sign_in.h"

namespace bm::test {

using test::run;

DiagnosticsServer::DiagnosticsServer() {
  if (!server_.ok()) {
    error_ = "devserver: " + server_.error();
    return;
  }
  transport::TransportConfig config;
  config.proxy = transport::ProxyMode::none();
  auto http = transport::build_http_client(config);
  if (!http) {
    error_ = http.error().display();
    return;
  }
  http_.emplace(std::move(http).value());
}

std::shared_ptr<client::ApiClient> DiagnosticsServer::fresh(bool sign_in) {
  // Cleared first, so a case that fails or skips sign-in does not see the previous case's id.
  device_id_.clear();
  auto seeded = control("POST", "/seed", nlohmann::json::object());
  if (!seeded.is_object()) {
    error_ = "seed failed";
    return nullptr;
  }
  // Done before the sign-in, whose requests could otherwise meet an answer scripted by an earlier
  // case.
  control("DELETE", "/script");
  transport::TransportConfig config;
  config.proxy = transport::ProxyMode::none();
  auto secrets = std::make_shared<test::MemorySecretStore>();
  auto made = client::ApiClient::create(server_.http_url(), api::Platform::Aurora, secrets,
                                        test::kSecretKey, config);
  if (!made) {
    error_ = made.error().display();
    return nullptr;
  }
  auto client = std::move(made).value();
  if (sign_in) {
    api::TokenRequest password(api::GrantType::Password);
    password.login = "user";
    password.password = "password";
    auto outcome = run(client::login(*client, password));
    // Login can succeed without giving tokens, so both the result and the alternative it holds are
    // checked.
    if (!outcome || !std::holds_alternative<api::TokenSet>(outcome.value())) {
      error_ = outcome ? "sign-in asked for a step" : outcome.error().display();
      return nullptr;
    }
    api::DeviceInfo device;
    device.platform = api::Platform::Aurora;
    device.name = "test phone";
    device.app_version = "1.0.0";
    device.os_version = "Aurora 5 aarch64";
    auto registered = run(client::register_device(*client, device));
    // A successful answer without an id also counts as failure, and the message tells the two
    // apart.
    if (!registered || !registered->device_id) {
      error_ = registered ? "no device id" : registered.error().display();
      return nullptr;
    }
    device_id_ = *registered->device_id;
    auto stored = run(client->set_device_id(device_id_));
    if (!stored) {
      error_ = stored.error().display();
      return nullptr;
    }
  }
  // Drops the sign-in and registration requests from the log, so a case that calls take_requests()
  // sees its own.
  take_requests();
  return client;
}

// Gives null when there is no client or the exchange fails, but a discarded value when the answer
// is not JSON. Callers therefore test is_object(), which is false for both.
nlohmann::json DiagnosticsServer::control(const std::string& method, const std::string& path,
                                          const nlohmann::json& body) {
  if (!http_) return nullptr;
  transport::HttpRequest request;
  request.method = method;
  request.url = server_.control_url() + path;
  request.timeout = std::chrono::seconds(30);
  if (!body.is_null()) {
    std::string text = body.dump();
    request.body = std::make_shared<const transport::Bytes>(text.begin(), text.end());
    request.headers.push_back({"Content-Type", "application/json"});
  }
  auto answer = run(http_->execute(std::move(request)));
  if (!answer) return nullptr;
  auto bytes = run(answer->read_all());
  if (!bytes) return nullptr;
  return nlohmann::json::parse(std::string(bytes->begin(), bytes->end()), nullptr, false);
}

std::vector<DiagLogged> DiagnosticsServer::take_requests() {
  std::vector<DiagLogged> out;
  auto log = control("GET", "/requests?clear=1");
  if (!log.is_object()) return out;
  // A missing "requests" key reads as null, and looping over null does nothing.
  for (const auto& entry : log["requests"]) {
    DiagLogged one;
    one.method = entry["method"];
    one.target = entry["target"];
    if (entry["body"].is_string()) one.body = entry["body"];
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace bm::test
