/*
 * Derives storage keys from a server address and an optional tenant, and makes a key unique
 * against a list. Folding is lossy, so uniqueness rests on the caller passing the keys already
 * taken; nothing is remembered here.
 */
#include "auth/storage_key.h"

#include <algorithm>
#include <boost/url/parse.hpp>

#include "encoding/ascii_case.h"

namespace bm::auth {
namespace {

bool ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Each character (a UTF-8 sequence counts once) that is not an ASCII letter
// or digit becomes "-".
void append_folded(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (ascii_alnum(c)) {
      out.push_back(ascii_lower(static_cast<char>(c)));
      ++i;
      continue;
    }
    out.push_back('-');
    // The lead byte's high bits give the sequence length; a stray or invalid byte counts as one
    // character.
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 1;
    size_t next = i + 1;
    // Stops at the first byte that is not a continuation, so a cut-off sequence swallows no
    // letter: 0xE2 followed by "a" gives "-a".
    while (next < text.size() && next < i + len &&
           (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
      ++next;
    }
    i = next;
  }
}

}  // namespace

std::string storage_key_for(std::string_view server, const std::optional<std::string>& tenant) {
  std::string source(server);
  auto parsed = boost::urls::parse_absolute_uri(server);
  // Host "A.b" with port 8443 and tenant "T 1" ends as "a-b-t-1".
  if (parsed && parsed->has_authority() && !parsed->host().empty()) source = parsed->host();
  std::string key;
  append_folded(key, source);
  if (tenant) {
    key.push_back('-');
    append_folded(key, *tenant);
  }
  return key;
}

std::string distinct_storage_key(const std::string& base, const std::vector<std::string>& taken) {
  auto used = [&](const std::string& key) {
    return std::find(taken.begin(), taken.end(), key) != taken.end();
  };
  if (!used(base)) return base;
  // Ends because taken is finite: base "a" with "a" and "a-2" taken gives "a-3".
  for (int n = 2;; ++n) {
    std::string key = base + "-" + std::to_string(n);
    if (!used(key)) return key;
  }
}

}  // namespace bm::auth
