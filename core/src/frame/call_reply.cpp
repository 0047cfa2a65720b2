#include "service/call_reply.h"

#include <cstdlib>
#include <cstring>

namespace bm {

CallReply CallReply::success(nlohmann::json result) {
  CallReply r;
  r.ok = true;
  r.result = std::move(result);
  return r;
}

CallReply CallReply::failure(std::string error) {
  CallReply r;
  r.ok = false;
  r.error = std::move(error);
  return r;
}

std::string CallReply::serialize() const {
  // Built by hand: the envelope keeps its own key order, while the result, a
  // generic value, is written with sorted keys by nlohmann's ordered map.
  try {
    std::string out = ok ? "{\"ok\":true" : "{\"ok\":false";
    if (result) {
      out += ",\"result\":";
      out += result->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    }
    if (error) {
      out += ",\"error\":";
      out += nlohmann::json(*error).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    }
    if (code) {
      out += ",\"code\":";
      out += nlohmann::json(*code).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    }
    if (retry_after_s) {
      out += ",\"retry_after_s\":";
      out += std::to_string(*retry_after_s);
    }
    out += '}';
    return out;
  } catch (...) {
    return "{\"ok\":false}";
  }
}

char* reply_to_c_string(std::string_view reply) {
  auto* out = static_cast<char*>(std::malloc(reply.size() + 1));
  if (out == nullptr) return nullptr;
  size_t n = 0;
  for (char c : reply) {
    if (c != '\0') out[n++] = c;
  }
  out[n] = '\0';
  return out;
}

char* error_reply(std::string_view text) {
  return reply_to_c_string(CallReply::failure(std::string(text)).serialize());
}

}  // namespace bm
