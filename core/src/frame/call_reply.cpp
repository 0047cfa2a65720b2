#include "frame/call_reply.h"

#include <cstdlib>
#include <cstring>

#include "commands/reply_text.h"
#include "encoding/utf8.h"
#include "log/log.h"

namespace bm {

namespace {

constexpr std::string_view kUntrustedMarker = "не доверяет";
constexpr const char* kUntrustedText =
    "Сервер предъявил сертификат, которому это устройство не доверяет. Если в организации "
    "свой центр сертификации, получите его сертификат у ИТ-службы и добавьте в настройках "
    "сети приложения.";
constexpr const char* kNoNetworkText =
    "Нет связи с сервером. Проверьте интернет и попробуйте ещё раз.";

}  // namespace

CallReply reply_of(const CoreError& error) {
  CallReply r;
  r.ok = false;
  switch (error.kind()) {
    case CoreError::Kind::Api:
      r.error = error.detail().message;
      r.code = error.detail().code;
      r.retry_after_s = error.detail().retry_after_s;
      break;
    case CoreError::Kind::Network:
      log::warn("bm_core::service::ipc", "сеть: " + error.text());
      if (error.text().find(kUntrustedMarker) != std::string::npos) {
        r.error = kUntrustedText;
        r.code = "tls_untrusted";
      } else {
        r.error = kNoNetworkText;
        r.code = "network";
      }
      break;
    default:
      r.error = error.display();
      break;
  }
  return r;
}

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
      if (auto text = cmd::reply_text_of(*result)) {
        // Written ahead from records; refused as nlohmann refuses a text
        // that is not UTF-8.
        if (!is_utf8(*text)) return "{\"ok\":false}";
        out.reserve(out.size() + text->size() + 1);
        out += *text;
      } else {
        out += result->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
      }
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
  // Copied run by run between the NUL bytes (almost always one run).
  size_t n = 0;
  while (!reply.empty()) {
    const void* nul = std::memchr(reply.data(), '\0', reply.size());
    const size_t run = nul == nullptr
                           ? reply.size()
                           : static_cast<size_t>(static_cast<const char*>(nul) - reply.data());
    std::memcpy(out + n, reply.data(), run);
    n += run;
    reply.remove_prefix(nul == nullptr ? run : run + 1);
  }
  out[n] = '\0';
  return out;
}

char* error_reply(std::string_view text) {
  return reply_to_c_string(CallReply::failure(std::string(text)).serialize());
}

}  // namespace bm
