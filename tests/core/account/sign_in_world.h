#pragma once

// One started instance beside a running devserver, driven through the
// instance's command road (call_instance, as bm_call does), with the log
// captured and the instance's files and secrets at hand. The devserver names
// itself "devserver" in server-info; the world makes it answer "Brimsel", as
// a real server of this product does.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "core/client/live_drive.h"
#include "core/config_support.h"
#include "core/instance/service_support.h"
#include "core/support/command_output.h"
#include "encoding/base64.h"
#include "frame/frame.h"
#include "instance/service.h"

namespace bm::signin_test {

using nlohmann::json;

inline std::string take(char* text) {
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

// Runs the curl command line; its standard output.
inline std::string curl(const std::string& args) {
  return test::command_output("curl -s --max-time 10 " + args + " 2>/dev/null").out;
}

class World {
 public:
  explicit World(json scenario = nullptr) : drive_(std::move(scenario), false) {
    if (!drive_.ok()) return;
    drive_.control("POST", "/server-info", json{{"product", "Brimsel"}});
    static int counter = 0;
    name_ = "signin-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    std::string key = base64_encode(std::vector<uint8_t>(32, 7));
    started_ = take(start_instance(tmp_.path().c_str(), name_.c_str(), key.c_str(), false));
  }

  bool ok() const { return drive_.ok() && started_.find("\"ok\":true") != std::string::npos; }
  std::string why() const { return drive_.error() + " " + started_; }
  client::test::LiveDrive& drive() { return drive_; }
  std::string server() { return drive_.server().http_url(); }
  std::shared_ptr<Service> service() { return find_core(name_); }
  std::filesystem::path dir() const { return tmp_.path() / name_; }

  // One command: the reply envelope as JSON.
  json call(json request) {
    request["instance"] = name_;
    std::string text = request.dump();
    return json::parse(take(call_instance(text.c_str())));
  }
  // The result of a command that must succeed.
  json ok_call(json request) {
    json reply = call(request);
    EXPECT_EQ(reply["ok"], true) << request.dump() << " -> " << reply.dump();
    return reply.value("result", json());
  }

  json settings_file() const {
    std::ifstream in(dir() / "settings.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return json::parse(text, nullptr, false);
  }
  json journal() { return service_test::run(service()->journal().newest(100)); }
  json token_secret(const std::string& key) {
    auto got = service_test::run(service()->secrets()->get("tokens:" + key));
    if (!got || !*got) return nullptr;
    return json::parse(**got, nullptr, false);
  }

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
    for (const auto& r : drive_.take_requests()) {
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

  const service_test::LogCatcher& log() const { return log_; }

 private:
  service_test::LogCatcher log_;
  client::test::LiveDrive drive_;
  test_config::TempDir tmp_;
  std::string name_;
  std::string started_;
};

}  // namespace bm::signin_test
