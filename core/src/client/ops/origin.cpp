/*
 * Compares two addresses by origin and filters header values down to printable text; both
 * functions depend on their arguments alone.
 */
#include "client/ops/origin.h"

#include "encoding/ascii_case.h"

namespace bm::client {

namespace {

// An https address without a port gives 443 and so matches one with an explicit 443; other schemes
// without one give 0.
uint32_t effective_port(const Url& u) {
  if (u.has_port()) return u.port_number();
  std::string scheme = ascii_lower(u.scheme());
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

}  // namespace

bool same_origin(const Url& a, const Url& b) {
  return ascii_lower(a.scheme()) == ascii_lower(b.scheme()) &&
         ascii_lower(a.encoded_host()) == ascii_lower(b.encoded_host()) &&
         effective_port(a) == effective_port(b);
}

std::optional<std::string> header_text(const transport::HttpResponse& response,
                                       std::string_view name) {
  auto value = response.header(name);
  if (!value) return std::nullopt;
  for (char c : *value) {
    // Read as unsigned, byte 0xC3 is 195 and fails the upper bound.
    auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  return std::string(*value);
}

}  // namespace bm::client
