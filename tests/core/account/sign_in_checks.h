#pragma once

// The sign-in tests' instance: a first start (no storages, nothing signed
// in) beside a running devserver, with every log line caught from before the
// start, and the checks every completed sign-in ends with. The devserver
// names itself "devserver" in server-info; here it answers "Brimsel", as a
// real server of this product does.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "core/support/child_process.h"
#include "core/support/instance_fixture.h"
#include "core/support/log_catcher.h"

namespace bm::test {

using nlohmann::json;

// Runs the curl command line; its standard output.
inline std::string curl(const std::string& args) {
  return command_output("curl -s --max-time 10 " + args + " 2>/dev/null").out;
}

// Holds the log catcher, so that it is in place before the instance starts.
struct CaughtLog {
  LogCatcher log_;
};

class SignInWorld : private CaughtLog, public InstanceFixture {
 public:
  explicit SignInWorld(json scenario = nullptr)
      : InstanceFixture(std::move(scenario), {}, nullptr, "Brimsel") {}

  // Waits until login_status leaves "pending" (or the time is up).
  json wait_status(std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + limit;
    json status;
    do {
      status = ok_call({{"cmd", "login_status"}});
      if (status["state"] != "pending") return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < until);
    return status;
  }

  // Every secret value this sign-in put on the wire or received: the secret
  // fields of the token requests the server saw and the stored tokens.
  std::set<std::string> secrets_seen(const std::string& key) {
    std::set<std::string> out;
    for (const auto& r : drive().take_requests()) {
      if (r.target.find("auth/token") == std::string::npos) continue;
      json body = json::parse(r.body, nullptr, false);
      if (!body.is_object()) continue;
      for (const char* f : {"code", "code_verifier", "device_code", "password", "refresh_token"}) {
        if (body.contains(f) && body[f].is_string() && body[f].get<std::string>().size() >= 4) {
          out.insert(body[f].get<std::string>());
        }
      }
    }
    json tokens = token_secret(key);
    if (tokens.is_object() && tokens["set"].is_object()) {
      for (const char* f : {"access_token", "refresh_token"}) {
        if (tokens["set"].contains(f)) out.insert(tokens["set"][f].get<std::string>());
      }
    }
    return out;
  }

  // The checks every completed sign-in ends with.
  void expect_signed_in(const std::string& key, const std::string& method, const std::string& login,
                        const std::string& shown) {
    json settings = settings_file();
    EXPECT_EQ(settings["last_login"][key], (json{{"method", method}, {"user", login}}))
        << settings.dump();
    bool journaled = false;
    for (const auto& e : journal()) {
      if (e["kind"] == "login" && e["text"] == "Вход выполнен: " + shown + " (" + server() + ")") {
        journaled = true;
      }
    }
    EXPECT_TRUE(journaled) << journal().dump();
    json tokens = token_secret(key);
    ASSERT_TRUE(tokens.is_object());
    EXPECT_TRUE(tokens["device_id"].is_string()) << tokens.dump();
    EXPECT_FALSE(tokens["device_id"].get<std::string>().empty());
    EXPECT_TRUE(tokens["set"]["access_token"].is_string());

    std::set<std::string> secrets = secrets_seen(key);
    EXPECT_FALSE(secrets.empty());
    std::string journal_text = journal().dump();
    for (const auto& line : log_.lines()) {
      for (const auto& s : secrets) EXPECT_EQ(line.find(s), std::string::npos) << line;
    }
    for (const auto& s : secrets) EXPECT_EQ(journal_text.find(s), std::string::npos) << s;
  }

  const LogCatcher& log() const { return log_; }
};

}  // namespace bm::test
