#pragma once

#include <string>

#include "core/envelope.h"

namespace brimsel::testing {

// A successful reply envelope around `result`, as the fake core hands it out.
inline Json okReply(Json result) { return {{"ok", true}, {"result", std::move(result)}}; }

// A failed reply envelope with the core's error text.
inline Json failedReply(const std::string& text) { return {{"ok", false}, {"error", text}}; }

// A storage map of a status with its key and signed-in flag, plus `extra` keys.
inline Json storageMap(const std::string& key, bool loggedIn, Json extra = Json::object()) {
  Json storage = {{"key", key}, {"logged_in", loggedIn}};
  storage.update(extra);
  return storage;
}

}  // namespace brimsel::testing
