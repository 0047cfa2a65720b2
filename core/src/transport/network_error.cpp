/*
 * Joins a failure's texts into one Network error and later recognises the untrusted-issuer case
 * from that text alone. network_error makes sure the marker is present, and is_unknown_issuer
 * searches for it, so rewording the text must keep the marker.
 */
#include "transport/network_error.h"

namespace bm::transport {
namespace {

bool names_unknown_issuer(const std::string& text) {
  return text.find("UnknownIssuer") != std::string::npos ||
         text.find(kUnknownIssuerMarker) != std::string::npos;
}

}  // namespace

CoreError network_error(const HttpFailure& failure) {
  std::string text = failure.text;
  for (const std::string& cause : failure.causes) {
    // Text "TLS failed" with causes "failed" and "bad date" becomes "TLS failed: bad date".
    if (cause.empty() || text.find(cause) != std::string::npos) continue;
    if (text.empty()) {
      text = cause;
    } else {
      text += ": " + cause;
    }
  }
  // Added before the test below, which looks at the text and not at the kind.
  if (failure.kind == HttpFailure::Class::UnknownIssuer && !names_unknown_issuer(text)) {
    text += std::string(": ") + kUnknownIssuerMarker;
  }
  if (failure.kind == HttpFailure::Class::Timeout) {
    text = "превышено время ожидания (" + text + ")";
  } else if (failure.kind == HttpFailure::Class::Connect) {
    text = "не удалось соединиться (" + text + ")";
  }
  if (names_unknown_issuer(text)) {
    text =
        "сервер предъявил сертификат, которому это устройство не доверяет. Если в организации "
        "свой центр сертификации, добавьте его сертификат в настройках сети (" +
        text + ")";
  }
  return CoreError::network(std::move(text));
}

bool is_unknown_issuer(const CoreError& error) {
  return error.kind() == CoreError::Kind::Network && names_unknown_issuer(error.text());
}

}  // namespace bm::transport
