#pragma once

// The server client over test doubles: an in-memory secret store, a clock
// that stands still until moved, stored-token records, and a client on
// https://drive.example over a scripted transport.

#include <boost/asio/awaitable.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/api_client.h"
#include "core/support/run.h"
#include "core/support/scripted_transport.h"
#include "secrets/secret_store.h"

namespace bm::test {

class MemorySecretStore final : public SecretStore {
 public:
  std::map<std::string, std::string> values;
  bool fail_get = false;
  bool fail_set = false;

  boost::asio::awaitable<Result<std::optional<std::string>>> get(std::string name) override {
    if (fail_get) co_return CoreError::io("secret store unreadable");
    auto it = values.find(name);
    co_return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  boost::asio::awaitable<Status> set(std::string name, std::string value) override {
    if (fail_set) co_return CoreError::io("secret store unwritable");
    values[name] = std::move(value);
    co_return Status{};
  }
  boost::asio::awaitable<Status> remove(std::string name) override {
    values.erase(name);
    co_return Status{};
  }
};

// A clock that stands still until moved.
struct FakeClock {
  std::shared_ptr<Timestamp> t = std::make_shared<Timestamp>(Timestamp{1'700'000'000, 0});
  client::ApiClient::Clock fn() const {
    auto p = t;
    return [p] { return *p; };
  }
};

inline constexpr const char* kSecretKey = "tokens:s1";

// A record obtained at `obtained` that lives `expires_in` seconds.
inline api::StoredTokens record(Timestamp obtained, uint64_t expires_in,
                                std::string access = "access-0",
                                std::optional<std::string> device = std::nullopt) {
  api::StoredTokens t;
  t.set.access_token = std::move(access);
  t.set.refresh_token = "refresh-0";
  t.set.token_type = "Bearer";
  t.set.expires_in = expires_in;
  t.obtained_at = obtained;
  t.device_id = std::move(device);
  return t;
}

// A client on 127.0.0.1 over a fake transport, with a memory store and a
// standing clock.
struct Fixture {
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  FakeClock clock;
  std::shared_ptr<client::ApiClient> client;

  Fixture() {
    client =
        std::move(client::ApiClient::create_with("https://drive.example", api::Platform::Aurora,
                                                 secrets, kSecretKey, transport))
            .value();
    client->set_clock(clock.fn());
  }
  // Holds a record with `seconds_left` of life (fractions allowed).
  void sign_in(double seconds_left, std::optional<std::string> device = std::nullopt,
               std::string access = "access-0") {
    auto nanos = static_cast<int64_t>(seconds_left * 1e9);
    // obtained_at = now - 3600 s + left, with a life of 3600 s.
    Timestamp obtained = *clock.t;
    __int128 total = static_cast<__int128>(obtained.secs) * 1'000'000'000 + obtained.nanos -
                     3600LL * 1'000'000'000 + nanos;
    obtained.secs = static_cast<int64_t>(total / 1'000'000'000);
    obtained.nanos = static_cast<uint32_t>(total % 1'000'000'000);
    run(client->load_tokens(record(obtained, 3600, std::move(access), std::move(device))));
  }
  bool signed_in() { return run(client->is_signed_in()); }
  client::Url url(std::vector<std::string> segments) {
    return std::move(client->url(segments)).value();
  }
};

// A client on https://drive.example over `transport`, signed in for an hour
// at the standing clock's time.
inline std::shared_ptr<client::ApiClient> signed_in_client(
    std::shared_ptr<transport::HttpTransport> transport) {
  auto secrets = std::make_shared<MemorySecretStore>();
  auto made = client::ApiClient::create_with("https://drive.example", api::Platform::Aurora,
                                             secrets, kSecretKey, std::move(transport));
  auto c = std::move(made).value();
  c->set_clock([] { return Timestamp{1'700'000'000, 0}; });
  run(c->load_tokens(record(Timestamp{1'700'000'000, 0}, 3600)));
  return c;
}

}  // namespace bm::test
