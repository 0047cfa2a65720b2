#include "client/ops/origin.h"

#include <cctype>

namespace bm::client {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

uint32_t effective_port(const Url& u) {
  if (u.has_port()) return u.port_number();
  std::string scheme = lower(u.scheme());
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

}  // namespace

bool same_origin(const Url& a, const Url& b) {
  return lower(a.scheme()) == lower(b.scheme()) &&
         lower(a.encoded_host()) == lower(b.encoded_host()) &&
         effective_port(a) == effective_port(b);
}

std::optional<std::string> header_text(const transport::HttpResponse& response,
                                       std::string_view name) {
  auto value = response.header(name);
  if (!value) return std::nullopt;
  for (char c : *value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  return std::string(*value);
}

}  // namespace bm::client
