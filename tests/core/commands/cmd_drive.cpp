/*
 * Runs a real instance against a seeded devserver, so that tests can send it bm_call requests and
 * see what reached the server. The constructor signs in through the drive's client, writes tokens
 * and settings to a data folder, starts the instance on it and waits for its first requests to
 * pass. If a step fails, the reason stays in error_ and the later steps are skipped. After that,
 * call() and result() talk to the instance by name, while service() and entry() reach its objects
 * in the same process.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "api/token.h"
#include "core/commands/cmd_support.h"
#include "encoding/base64.h"
#include "frame/frame.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "runtime/runtime.h"
#include "secrets/encrypted_file_store.h"

namespace bm::cmd_test {
namespace {

namespace fs = std::filesystem;

// Started instances stay in the process's registry, so each drive takes a
// name of its own.
std::string unique_instance() {
  // The process id keeps parallel test processes apart, the counter the drives within one:
  // cmd-4321-1, then cmd-4321-2.
  static std::atomic<int> counter{0};
  return "cmd-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

CmdDrive::CmdDrive(nlohmann::json scenario, std::vector<StorageSeed> storages,
                   nlohmann::json extra_settings) {
  drive_ = std::make_unique<client::test::LiveDrive>(std::move(scenario), true);
  if (!drive_->ok()) {
    error_ = drive_->error();
    return;
  }
  auto tokens = test_config::run(drive_->client().tokens());
  if (!tokens) {
    error_ = "no tokens after the sign-in";
    return;
  }
  instance_ = unique_instance();
  data_dir_ = root_.path() / instance_;
  fs::create_directories(data_dir_);

  secrets::Key key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);
  {
    // The block ends the store's life before the instance starts on the same folder. The instance
    // is handed the same key below, in base64.
    EncryptedFileSecretStore store(data_dir_ / "secrets.bin", key);
    for (const auto& s : storages) {
      // Such a storage still gets its entry in the settings, so the instance knows it but finds no
      // tokens.
      if (!s.signed_in) continue;
      auto set = test_config::run(store.set("tokens:" + s.key, api::write_stored_tokens(*tokens)));
      if (!set) {
        error_ = set.error().display();
        return;
      }
    }
  }
  nlohmann::json settings = extra_settings;
  settings["storages"] = nlohmann::json::array();
  for (const auto& s : storages) {
    settings["storages"].push_back(
        {{"key", s.key},
         {"server", s.https ? drive_->server().https_url() : drive_->server().http_url()}});
  }
  // The temporary stream closes at the end of this statement, so the settings are on disk before
  // the start.
  std::ofstream(data_dir_ / "settings.json") << settings.dump();

  std::string key_text = base64_encode(key.data(), key.size());
  char* reply = start_instance(root_.path().c_str(), instance_.c_str(), key_text.c_str(), false);
  std::string text = reply ? reply : "";
  std::free(reply);
  if (text.find("\"ok\":true") == std::string::npos) {
    error_ = "start: " + text;
    return;
  }
  // Whatever the start sent is not the test's business; but each storage's
  // bring-up refreshes its branding as a task of its own (server-info, then
  // the organisation icon), so wait for those requests before clearing the
  // log, or they would land in the first row's.
  settle_bring_up(storages.size());
}

// With two storages it waits for two server-info requests, then at most 1.5 s more for two icons.
// After 5 s in all it gives up without an error.
void CmdDrive::settle_bring_up(size_t storages) {
  using Clock = std::chrono::steady_clock;
  size_t infos = 0;
  size_t icons = 0;
  auto deadline = Clock::now() + std::chrono::seconds(5);
  std::optional<Clock::time_point> icons_by;
  while (Clock::now() < deadline) {
    for (const auto& r : drive_->take_requests()) {
      if (r.target.rfind("/api/client/v1/server-info", 0) == 0) ++infos;
      if (r.target == "/branding/icon.png") ++icons;
    }
    // Set once, when the last expected server-info is seen; the break below reads it only under
    // the same condition.
    if (infos >= storages && !icons_by) icons_by = Clock::now() + std::chrono::milliseconds(1500);
    // A server-info that failed fetches no icon: its wait ends by time.
    if (infos >= storages && (icons >= storages || Clock::now() > *icons_by)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  drive_->take_requests();
}

std::string CmdDrive::call(nlohmann::json request) {
  request["instance"] = instance_;
  std::string text = request.dump();
  char* reply = call_instance(text.c_str());
  std::string out = reply ? reply : "";
  std::free(reply);
  return out;
}

// Parsing does not throw: a broken reply, like an error without "result", comes back as null.
nlohmann::json CmdDrive::result(nlohmann::json request) {
  auto reply = nlohmann::json::parse(call(std::move(request)), nullptr, false);
  if (!reply.is_object() || !reply.contains("result")) return nullptr;
  return reply["result"];
}

std::shared_ptr<Service> CmdDrive::service() const { return find_core(instance_); }

std::shared_ptr<StorageEntry> CmdDrive::entry(const std::string& key) const {
  auto s = service();
  if (!s) return nullptr;
  return test_config::run(s->storage(key));
}

std::vector<std::string> lines(const std::vector<Logged>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.method + " " + r.target);
  return out;
}

std::string message_reply(const std::string& text) {
  return "{\"ok\":false,\"error\":" + nlohmann::json(text).dump() + "}";
}

}  // namespace bm::cmd_test
