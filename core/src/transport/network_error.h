#pragma once

#include <string>
#include <vector>

#include "error/core_error.h"

namespace bm::transport {

// A failure of the HTTP client, as the transport records it.
struct HttpFailure {
  enum class Class {
    Other,
    Timeout,        // a connect or overall time limit ran out
    Connect,        // the connection was refused, unreachable or the name did not resolve
    UnknownIssuer,  // the server's certificate chain ends at an authority not trusted here
  };
  Class kind = Class::Other;
  // The failure's own display text.
  std::string text;
  // The underlying causes, innermost last.
  std::vector<std::string> causes;
};

// The marker that the joined text of an untrusted-certificate failure carries.
inline constexpr const char* kUnknownIssuerMarker = "unknown issuer";

// Turns a failure of the HTTP client into a Network error with a Russian
// text: the failure's text, then ": " and each cause not already contained
// in the text so far; wrapped as a timeout or a failed connection; and, when
// the text names an unknown issuer, wrapped in the untrusted-certificate
// sentence (whose "не доверяет" gives the reply code "tls_untrusted").
CoreError network_error(const HttpFailure& failure);

// Whether a Network error's text says that the server's certificate was
// issued by an authority the device does not trust.
bool is_unknown_issuer(const CoreError& error);

}  // namespace bm::transport
