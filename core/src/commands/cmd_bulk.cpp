// nodes_bulk: one operation on many nodes of a storage. A server whose API
// contract is 1.17.0 or later gets the work through POST nodes/bulk, 100 ids
// a request; an older one (or one whose version is unknown) gets one ordinary
// request per node, and tagging is refused. From 1.19.0 on, bulk copies and
// moves carry the rename conflict policy. A bulk copy entry that the server
// fails with "409" is copied again on its own with that policy.

#include <algorithm>

#include "api/transfer.h"
#include "client/api_client.h"
#include "client/json_calls.h"
#include "client/ops/nodes.h"
#include "client/ops/versions.h"
#include "commands/bulk_version.h"
#include "commands/cmd_common.h"
#include "commands/dispatcher.h"
#include "encoding/semver.h"
#include "instance/service.h"
#include "instance/storage_entry.h"

namespace bm {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// The most ids one bulk request carries; the per-node path does not use it.
constexpr size_t kChunk = 100;

// A non-negative whole number, else 0.
uint64_t counter(const Json& answer, const char* key) {
  // A missing, negative or fractional count adds nothing instead of raising an error, so an oddly
  // shaped answer does not stop the command after the server has already done work.
  if (!answer.is_object()) return 0;
  auto it = answer.find(key);
  if (it == answer.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return it->get<uint64_t>();
  return 0;
}

// Has the same `id` and `ok` keys as a success entry, so a reader can go through mixed results by
// looking at `ok`.
Json failure(const std::string& id, const CoreError& error) {
  return Json{{"error", error.display()}, {"id", id}, {"ok", false}};
}

// The copy of one node with the rename policy, as a result entry; `ok`
// tells whether it succeeded.
asio::awaitable<std::pair<bool, Json>> copy_one(client::ApiClient& client, std::string id,
                                                std::string parent) {
  // `id` is passed without a move because both result entries below still need it; `parent` is not
  // used again and is moved.
  auto copy = co_await client::copy_node(client, id, std::move(parent), std::nullopt,
                                         api::OnConflict::Rename);
  if (!copy) co_return std::pair<bool, Json>{false, failure(id, copy.error())};
  co_return std::pair<bool, Json>{true, Json{{"id", id}, {"new_id", copy->id}, {"ok", true}}};
}

}  // namespace

// A false answer leads to the more cautious path. For example, "1.18.2" passes the 1.17 floor and
// fails the 1.19 one, so nodes_bulk uses the bulk request but leaves out the conflict policy.
static bool version_at_least(const std::optional<std::string>& version,
                             const semver::Version& floor) {
  if (!version) return false;
  auto parsed = semver::parse(*version);
  return parsed && semver::compare(*parsed, floor) >= 0;
}

bool version_at_least_1_17(const std::optional<std::string>& version) {
  return version_at_least(version, semver::Version{1, 17, 0, {}, {}});
}

bool version_at_least_1_19(const std::optional<std::string>& version) {
  return version_at_least(version, semver::Version{1, 19, 0, {}, {}});
}

namespace {

// The contract version of the storage's last server information, if any.
asio::awaitable<std::optional<std::string>> contract_version(const StorageEntry& storage) {
  // With no server information held, the version is absent, and nodes_bulk then works node by
  // node.
  auto info = co_await storage.server_info.read();
  if (!*info) co_return std::nullopt;
  co_return (*info)->contract_version;
}

// On the per-node path a node's own failure becomes a result entry and the loop goes on. A bulk
// request that fails as a whole ends the command with its error, and nothing done by earlier
// requests is undone here.
asio::awaitable<CommandResult> nodes_bulk(std::shared_ptr<Service>,
                                          std::shared_ptr<StorageEntry> storage, const Json& args) {
  client::ApiClient& api = *storage->client;
  auto op = args::require_str(args, "op");
  if (!op) co_return op.error();
  std::vector<std::string> ids = args::arg_str_list(args, "ids");
  if (ids.empty()) co_return CoreError::message("Ничего не выбрано");

  // Read once before any work, so all ids of one command take the same path even if the server
  // information changes meanwhile.
  const std::optional<std::string> version = co_await contract_version(*storage);
  const bool bulk = version_at_least_1_17(version);
  const bool bulk_conflict = version_at_least_1_19(version);

  uint64_t ok = 0;
  uint64_t failed = 0;
  Json results = Json::array();

  if (!bulk) {
    if (*op == "tag") co_return CoreError::message("Сервер пока не поддерживает теги");
    for (const auto& id : ids) {
      // The operation is the same for each id, so an unknown one is refused at the first id,
      // before any request. The list is known not to be empty, so this test is always reached.
      if (*op != "trash" && *op != "move" && *op != "copy") {
        co_return CoreError::message("Неизвестная операция");
      }
      if (*op == "trash") {
        Status done = co_await client::delete_node(api, id, std::nullopt);
        if (done) {
          ++ok;
          results.push_back(Json{{"id", id}, {"ok", true}});
        } else {
          ++failed;
          results.push_back(failure(id, done.error()));
        }
        continue;
      }
      // Read only for move and copy, so trash works without a `parent_id`. A missing one ends the
      // command at the first id, before anything was changed.
      auto parent = args::require_str(args, "parent_id");
      if (!parent) co_return parent.error();
      if (*op == "move") {
        client::NodePatch patch;
        patch.parent_id = *parent;
        auto moved = co_await client::update_node(api, id, patch, std::nullopt);
        if (moved) {
          ++ok;
          results.push_back(Json{{"id", id}, {"ok", true}});
        } else {
          ++failed;
          results.push_back(failure(id, moved.error()));
        }
        continue;
      }
      auto [copied, entry] = co_await copy_one(api, id, std::move(parent).value());
      // Both counters have the same type, so the conditional yields the chosen counter itself and
      // the increment reaches it.
      ++(copied ? ok : failed);
      results.push_back(std::move(entry));
    }
    // On this path each id adds one entry and raises one counter, so `ok` plus `failed` equals the
    // number of results.
    co_return Json{{"failed", failed}, {"ok", ok}, {"results", std::move(results)}};
  }

  auto url = api.url({"nodes", "bulk"});
  if (!url) co_return url.error();
  // Optional here: it is sent when it is a text and left out otherwise. The operation's name is
  // not checked on this path either, but goes to the server as given.
  auto parent = args::arg_str(args, "parent_id");
  auto tag_add = args::arg_str_list(args, "tag_add");
  auto tag_remove = args::arg_str_list(args, "tag_remove");
  // 250 ids give the ranges 0-100, 100-200 and 200-250, the end being exclusive; std::min shortens
  // the last one.
  for (size_t start = 0; start < ids.size(); start += kChunk) {
    size_t end = std::min(ids.size(), start + kChunk);
    Json body = Json::object();
    body["op"] = *op;
    body["ids"] = std::vector<std::string>(ids.begin() + start, ids.begin() + end);
    if (parent) body["parent_id"] = *parent;
    if (bulk_conflict && (*op == "copy" || *op == "move")) body["on_conflict"] = "rename";
    if (!tag_add.empty()) body["tag_add"] = tag_add;
    if (!tag_remove.empty()) body["tag_remove"] = tag_remove;

    // Made anew for every request, because the call below moves it away.
    transport::HeaderList no_headers;
    auto answer = co_await api.send_with_body<Json>(client::Method::Post, *url,
                                                    std::move(no_headers), body, true);
    if (!answer) co_return answer.error();
    // The server's totals are added before its entries are looked at, since the retry below
    // corrects totals that already include the conflicting entry. An answer without a results
    // array still counts.
    ok += counter(*answer, "ok");
    failed += counter(*answer, "failed");
    if (!answer->is_object()) continue;
    auto list = answer->find("results");
    if (list == answer->end() || !list->is_array()) continue;
    for (auto& entry : *list) {
      // An entry that is not an object gets its own end iterator, and the is_object test below
      // keeps it from being treated as a conflict. It goes into the results unchanged.
      auto error = entry.is_object() ? entry.find("error") : entry.end();
      bool conflict = *op == "copy" && entry.is_object() && error != entry.end() &&
                      error->is_string() && *error == "409";
      if (!conflict) {
        results.push_back(std::move(entry));
        continue;
      }
      auto id_it = entry.find("id");
      std::string id = id_it != entry.end() && id_it->is_string() ? id_it->get<std::string>() : "";
      // Needed only once an entry has to be copied again, and read afresh for each one because
      // copy_one takes the text over.
      auto retry_parent = args::require_str(args, "parent_id");
      if (!retry_parent) co_return retry_parent.error();
      auto [copied, fresh] = co_await copy_one(api, std::move(id), std::move(retry_parent).value());
      // A successful retry moves one node from failed to ok: 99 and 1 become 100 and 0. The test
      // for zero keeps the unsigned counter from wrapping when the server reported fewer failures
      // than entries. A failed retry changes nothing, as the node was already counted as failed.
      if (copied) {
        ++ok;
        if (failed > 0) --failed;
      }
      // The new entry takes the place of the conflicting one, so the results keep the server's
      // order and the caller sees the outcome of the retry, not the "409".
      results.push_back(std::move(fresh));
    }
  }
  co_return Json{{"failed", failed}, {"ok", ok}, {"results", std::move(results)}};
}

constexpr Command kCommands[] = {
    {"nodes_bulk", &cmd::on_storage<&nodes_bulk>},
};

}  // namespace

// Gives out a view of the static table above; no entry is copied.
std::span<const Command> bulk_commands() { return kCommands; }

}  // namespace bm
