// libbm_fake_core.so: the core library's four C functions answering from a
// scenario instead of a server. Tests load it by path exactly as the app loads
// the real library.
//
// A scenario is a JSON object:
//   {"start": REPLY, "replies": {"status": REPLY, "list_children|folder_id=r1": [REPLY, REPLY]}}
// A key is a command, or a command and one argument's text form (the
// instance counts as an argument: "status|instance=s2"). A list is
// consumed in order and its last element repeats. A REPLY is an envelope
// ({"ok": ...}) or {"reply": envelope | "raw": text, "delay_ms": n, "hang": true,
// "hold": true}: a held reply waits for the next "release" and then answers
// as written (a late answer), a hung one answers the failure "released".
// Unlisted commands answer "неизвестная команда <cmd>".
//
// The command "_fake" is answered by the fake alone and never logged:
//   {"cmd":"_fake","op":"load","path":P} or {"op":"load","scenario":{...}}
//   {"op":"set","key":K,"reply":REPLY}    replaces one reply (its list restarts)
//   {"op":"log"}    -> {"requests":[texts byte for byte],"starts":[{root,instance,master_key}]}
//   {"op":"clear"}  empties the log; {"op":"reset"} forgets everything;
//   {"op":"release"} lets every hung call answer {"ok":false,"error":"released"}
//                    and every held call its own reply
// BM_FAKE_SCENARIO names a scenario file loaded before the first call.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The four functions are defined here against the library's own declarations,
// so a change of the contract fails this build; all four are exported.
#pragma GCC visibility push(default)
#include "bm_core_ffi.h"
#pragma GCC visibility pop

using Json = nlohmann::json;

namespace {

struct Fake {
  std::mutex mutex;
  std::condition_variable released;
  std::uint64_t generation = 0;
  bool envLoaded = false;
  Json scenario = Json::object();
  std::map<std::string, std::size_t> consumed;
  std::vector<std::string> requests;
  Json starts = Json::array();
  std::set<std::string> started;
};

Fake& fake() {
  static Fake* instance = new Fake;  // never destroyed: hung workers may outlive main
  return *instance;
}

char* copyOut(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

std::string failure(const std::string& message) {
  return Json{{"ok", false}, {"error", message}}.dump();
}

bool loadFile(const std::string& path, Json& into) {
  std::ifstream in(path);
  if (!in) return false;
  Json parsed = Json::parse(in, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return false;
  into = std::move(parsed);
  return true;
}

void loadEnvOnce(Fake& f) {
  if (f.envLoaded) return;
  f.envLoaded = true;
  if (const char* path = std::getenv("BM_FAKE_SCENARIO"); path && *path) loadFile(path, f.scenario);
}

// Picks the next REPLY of `key` from `table`, or null.
Json nextReply(Fake& f, const Json& table, const std::string& key) {
  const auto it = table.find(key);
  if (it == table.end()) return nullptr;
  if (!it->is_array()) return *it;
  if (it->empty()) return nullptr;
  std::size_t& index = f.consumed[key];
  const Json entry = (*it)[std::min(index, it->size() - 1)];
  ++index;
  return entry;
}

std::string argText(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

struct Answer {
  std::string text;
  int delayMs = 0;
  bool hang = false;
  bool hold = false;
};

Answer answerOf(const Json& entry, const std::string& fallback) {
  if (entry.is_null()) return {fallback};
  if (!entry.is_object()) return {entry.dump()};
  if (entry.contains("ok")) return {entry.dump()};
  Answer answer;
  if (const auto raw = entry.find("raw"); raw != entry.end() && raw->is_string()) {
    answer.text = raw->get<std::string>();
  } else if (const auto reply = entry.find("reply"); reply != entry.end()) {
    answer.text = reply->dump();
  } else {
    answer.text = fallback;
  }
  answer.delayMs = entry.value("delay_ms", 0);
  answer.hang = entry.value("hang", false);
  answer.hold = entry.value("hold", false);
  return answer;
}

std::string deliver(Fake& f, std::unique_lock<std::mutex> lock, const Answer& answer) {
  if (answer.hang || answer.hold) {
    const std::uint64_t at = f.generation;
    f.released.wait(lock, [&] { return f.generation != at; });
    return answer.hang ? failure("released") : answer.text;
  }
  lock.unlock();
  if (answer.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
  return answer.text;
}

std::string fakeCommand(Fake& f, const Json& request) {
  const std::string op = request.value("op", "");
  if (op == "load") {
    Json scenario;
    if (request.contains("scenario") && request["scenario"].is_object()) {
      scenario = request["scenario"];
    } else if (!loadFile(request.value("path", ""), scenario)) {
      return failure("scenario not loaded");
    }
    f.scenario = std::move(scenario);
    f.consumed.clear();
  } else if (op == "set") {
    const std::string key = request.value("key", "");
    Json entry = request.value("reply", Json(nullptr));
    if (key == "start") {
      f.scenario["start"] = std::move(entry);
    } else {
      f.scenario["replies"][key] = std::move(entry);
    }
    f.consumed.erase(key);
  } else if (op == "log") {
    return Json{{"ok", true}, {"result", {{"requests", f.requests}, {"starts", f.starts}}}}.dump();
  } else if (op == "clear") {
    f.requests.clear();
    f.starts = Json::array();
  } else if (op == "reset") {
    f.scenario = Json::object();
    f.consumed.clear();
    f.requests.clear();
    f.starts = Json::array();
    f.started.clear();
  } else if (op == "release") {
    ++f.generation;
    f.released.notify_all();
  } else {
    return failure("unknown _fake op " + op);
  }
  return Json{{"ok", true}, {"result", Json::object()}}.dump();
}

}  // namespace

extern "C" {

char* bm_start(const char* root, const char* instance, const char* master_key) {
  Fake& f = fake();
  std::unique_lock lock(f.mutex);
  loadEnvOnce(f);
  if (!root || !instance || !master_key) {
    return copyOut(failure("bm_start: нужны root, instance и master_key"));
  }
  f.starts.push_back({{"root", root}, {"instance", instance}, {"master_key", master_key}});
  const Json entry = nextReply(f, f.scenario, "start");
  const bool already = f.started.count(instance) > 0;
  const std::string fallback =
      Json{{"ok", true}, {"result", {{"already", already}, {"started", !already}}}}.dump();
  const Answer answer = answerOf(entry, fallback);
  const Json parsed = Json::parse(answer.text, nullptr, false);
  if (parsed.is_object() && parsed.value("ok", false)) f.started.insert(instance);
  return copyOut(deliver(f, std::move(lock), answer));
}

char* bm_start_light(const char* root, const char* instance, const char* master_key) {
  return bm_start(root, instance, master_key);
}

char* bm_call(const char* request) {
  Fake& f = fake();
  std::unique_lock lock(f.mutex);
  loadEnvOnce(f);
  if (!request) return copyOut(failure("bm_call: пустой запрос"));
  const Json parsed = Json::parse(request, nullptr, false);
  if (!parsed.is_object()) return copyOut(failure("bm_call: пустой запрос"));
  const std::string cmd = parsed.value("cmd", "");
  if (cmd == "_fake") return copyOut(fakeCommand(f, parsed));
  f.requests.emplace_back(request);
  if (!f.started.count(parsed.value("instance", ""))) {
    return copyOut(failure("ядро не запущено: сначала bm_start"));
  }
  const Json& replies = f.scenario.contains("replies") ? f.scenario["replies"] : Json::object();
  Json entry = nullptr;
  for (const auto& [key, value] : parsed.items()) {
    if (key == "cmd" || value.is_structured()) continue;
    entry = nextReply(f, replies, cmd + "|" + key + "=" + argText(value));
    if (!entry.is_null()) break;
  }
  if (entry.is_null()) entry = nextReply(f, replies, cmd);
  return copyOut(
      deliver(f, std::move(lock), answerOf(entry, failure("неизвестная команда " + cmd))));
}

void bm_free(char* text) { std::free(text); }

}  // extern "C"
