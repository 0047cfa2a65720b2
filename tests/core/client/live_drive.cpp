/*
 * Brings up a devserver and a client ready to use: the constructor seeds the scenario, builds the
 * client and, unless told not to, signs in and registers a device. Each step needs the one before
 * it, so the first failure is written to error_ and ends the constructor. Seeding, scripted
 * answers and the request log all go through control(), which has its own HTTP client, apart from
 * the one under test.
 */
#include "core/client/live_drive.h"

#include <strings.h>

#include "client/ops/server.h"
#include "client/ops/sign_in.h"
#include "json/writer.h"

namespace bm::client::test {

std::optional<std::string> Logged::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // Sizes are compared first because strncasecmp looks at k.size() characters only: without the
    // check, a field "Range" would match a search for "Range-Unit".
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return std::nullopt;
}

// Check ok() before client(): until ApiClient::create has succeeded, client_ is null and client()
// would dereference it.
LiveDrive::LiveDrive(nlohmann::json scenario, bool sign_in) {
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
  control_http_.emplace(std::move(http).value());

  // A null scenario is sent as {} because control() leaves out the body for null.
  seeded_ = control("POST", "/seed", scenario.is_null() ? nlohmann::json::object() : scenario);
  // One test covers both ways control() fails: null for a failed call and a discarded value for
  // unreadable JSON are not objects.
  if (!seeded_.is_object() || !seeded_.contains("nodes")) {
    error_ = "seed failed: " + seeded_.dump();
    return;
  }
  auto made =
      ApiClient::create(server_.http_url(), api::Platform::Aurora, secrets_, kSecretKey, config);
  if (!made) {
    error_ = made.error().display();
    return;
  }
  client_ = std::move(made).value();
  if (!sign_in) return;

  api::TokenRequest password(api::GrantType::Password);
  password.login = "user";
  password.password = "password";
  auto outcome = run(login(*client_, password));
  // A login can succeed and still hold no tokens, so the variant is checked as well as the result.
  if (!outcome || !std::holds_alternative<api::TokenSet>(outcome.value())) {
    error_ = outcome ? "sign-in asked for a step" : outcome.error().display();
    return;
  }
  api::DeviceInfo device;
  device.platform = api::Platform::Aurora;
  device.name = "test phone";
  device.app_version = "1.0.0";
  device.os_version = "Aurora 5 aarch64";
  auto registered = run(register_device(*client_, device));
  if (!registered || !registered->device_id) {
    error_ = registered ? "no device id" : registered.error().display();
    return;
  }
  device_id_ = *registered->device_id;
  auto stored = run(client_->set_device_id(device_id_));
  if (!stored) error_ = stored.error().display();
  // Drops the sign-in and registration requests, so a test counts only its own.
  take_requests();
}

// Gives an empty string for an unknown path. Call it only after seeding succeeded, since "nodes"
// is read without a check.
std::string LiveDrive::node_id(const std::string& path) const {
  const auto& nodes = seeded_["nodes"];
  auto it = nodes.find(path);
  return it == nodes.end() ? std::string() : it->get<std::string>();
}

nlohmann::json LiveDrive::control(const std::string& method, const std::string& path,
                                  const nlohmann::json& body) {
  if (!control_http_) return nullptr;
  transport::HttpRequest request;
  request.method = method;
  request.url = server_.control_url() + path;
  // Seeding a large scenario takes the server a while on a loaded machine.
  request.timeout = std::chrono::seconds(300);
  if (!body.is_null()) {
    std::string text = body.dump();
    request.body = std::make_shared<const transport::Bytes>(text.begin(), text.end());
    request.headers.push_back({"Content-Type", "application/json"});
  }
  auto answer = run(control_http_->execute(std::move(request)));
  if (!answer) return nullptr;
  auto bytes = run(answer->read_all());
  if (!bytes) return nullptr;
  std::string text(bytes->begin(), bytes->end());
  // With exceptions off, bad JSON comes back as a discarded value instead of a throw.
  return nlohmann::json::parse(text, nullptr, false);
}

std::vector<Logged> LiveDrive::take_requests() {
  std::vector<Logged> out;
  // Reading and clearing are one call.
  auto log = control("GET", "/requests?clear=1");
  // A failed call gives an empty list, which looks the same as no requests.
  if (!log.is_object()) return out;
  for (const auto& entry : log["requests"]) {
    Logged one;
    one.method = entry["method"];
    one.target = entry["target"];
    for (const auto& h : entry["headers"]) one.headers.emplace_back(h[0], h[1]);
    if (entry["body"].is_string()) one.body = entry["body"];
    out.push_back(std::move(one));
  }
  return out;
}

void LiveDrive::script(const nlohmann::json& answer) { control("POST", "/script", answer); }

std::string kind_name(const CoreError& error) {
  switch (error.kind()) {
    case CoreError::Kind::Api:
      return "Api";
    case CoreError::Kind::Network:
      return "Network";
    case CoreError::Kind::Io:
      return "Io";
    case CoreError::Kind::Contract:
      return "Contract";
    case CoreError::Kind::BadUrl:
      return "BadUrl";
    case CoreError::Kind::NotLoggedIn:
      return "NotLoggedIn";
    case CoreError::Kind::Checksum:
      return "Checksum";
    case CoreError::Kind::LoginIncomplete:
      return "LoginIncomplete";
    case CoreError::Kind::Other:
      return "Other";
    case CoreError::Kind::Message:
      return "Message";
  }
  return "?";
}

}  // namespace bm::client::test
