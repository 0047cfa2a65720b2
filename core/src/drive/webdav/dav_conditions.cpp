/*
 * Judges the conditional headers of WebDAV requests against a ResourceState and makes lock tokens
 * that can be verified by computation. check_preconditions gives a status, with 0 for going on,
 * and check_read_preconditions calls it in two parts so that a matching If-None-Match can become
 * 304. parse_if_header yields lists whose conditions condition_holds judges one at a time, the
 * caller saying whether the token holds. lock_token_for and lock_token_covers share one digest, so
 * both need the same secret.
 */
#include "drive/webdav/dav_conditions.h"

#include <span>

#include "crypto/checksum.h"
#include "encoding/ascii_case.h"
#include "json/http_date.h"

namespace bm::drive {
namespace {

constexpr std::string_view kTokenScheme = "opaquelocktoken:";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// One entity tag of a list: its bare text and whether it is weak.
struct Tag {
  std::string bare;
  bool weak = false;
};

// A comma-separated list of entity tags, or "*" (an empty list); nothing
// when an element is not a quoted tag.
std::optional<std::vector<Tag>> tag_list(std::string_view v, bool& any) {
  any = false;
  v = trim(v);
  if (v == "*") {
    any = true;
    return std::vector<Tag>{};
  }
  std::vector<Tag> out;
  while (!v.empty()) {
    Tag t;
    if (v.starts_with("W/")) {
      t.weak = true;
      v.remove_prefix(2);
    }
    // The shortest tag is an empty pair of quotes, hence the size of 2.
    if (v.size() < 2 || v.front() != '"') return std::nullopt;
    size_t close = v.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    t.bare = std::string(v.substr(1, close - 1));
    out.push_back(std::move(t));
    v = trim(v.substr(close + 1));
    if (v.empty()) break;
    // Two tags need a comma between them, otherwise the whole list is refused. A single comma
    // after the last tag is accepted, because the loop then ends on the empty rest.
    if (v.front() != ',') return std::nullopt;
    v = trim(v.substr(1));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// A tag as a client writes it inside "[...]" of an If header: quoted, maybe
// weak; bare for comparing.
std::string bare_of(std::string_view tag) {
  tag = trim(tag);
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  // The size test keeps a lone quote from counting as both the opening and the closing one. Text
  // without quotes is kept as it is.
  if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') {
    tag = tag.substr(1, tag.size() - 2);
  }
  return std::string(tag);
}

// Hashes the secret and the first count components, so a smaller count gives the digest of a
// folder above and 0 that of the root. With the length prefix, "ab" and "c" feed "2:ab1:c", while
// "a" and "bc" feed "1:a2:bc".
std::string digest_of(const std::array<uint8_t, 16>& secret,
                      const std::vector<std::string>& components, size_t count) {
  crypto::RunningChecksum sum(true, false);
  sum.update(secret);
  for (size_t i = 0; i < count; ++i) {
    // The length first, so that no two paths feed the same bytes.
    std::string part = std::to_string(components[i].size()) + ":" + components[i];
    sum.update(std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size()));
  }
  // Half of the SHA-256 digits are kept and cut 8-4-4-4-12, the layout of a UUID.
  std::string hex = sum.sha256_hex().substr(0, 32);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

}  // namespace

int check_preconditions(std::optional<std::string_view> if_match,
                        std::optional<std::string_view> if_none_match,
                        std::optional<std::string_view> if_unmodified_since,
                        const ResourceState& state) {
  // If-Match takes precedence: when it is present, If-Unmodified-Since is not looked at. The list
  // is parsed before the resource is considered, so a malformed one gives 400 even when nothing
  // exists.
  if (if_match) {
    bool any = false;
    auto tags = tag_list(*if_match, any);
    if (!tags) return 400;
    if (!state.exists) return 412;
    if (!any) {
      bool hit = false;
      // If-Match needs a strong match, so a weak tag does not count even with equal text.
      // If-None-Match below ignores the weak mark.
      for (const auto& t : *tags) hit = hit || (!t.weak && t.bare == state.etag);
      if (!hit) return 412;
    }
  } else if (if_unmodified_since && state.exists) {
    auto since = client::parse_rfc2822(trim(*if_unmodified_since));
    // A date that cannot be parsed is ignored. With modified_secs at 100, a date at 100 passes and
    // one at 99 gives 412.
    if (since && state.modified_secs > since->secs) return 412;
  }
  if (if_none_match) {
    bool any = false;
    auto tags = tag_list(*if_none_match, any);
    if (!tags) return 400;
    // On a missing resource every well-formed list passes, so "*" lets a request create but not
    // overwrite.
    if (state.exists) {
      if (any) return 412;
      for (const auto& t : *tags) {
        if (t.bare == state.etag) return 412;
      }
    }
  }
  return 0;
}

int check_read_preconditions(std::optional<std::string_view> if_match,
                             std::optional<std::string_view> if_none_match,
                             std::optional<std::string_view> if_unmodified_since,
                             std::optional<std::string_view> if_modified_since,
                             const ResourceState& state) {
  // If-None-Match is held back here, so that a 412 from this call surely comes from one of the
  // other two headers and stays 412.
  if (int failed = check_preconditions(if_match, std::nullopt, if_unmodified_since, state);
      failed != 0) {
    return failed;
  }
  if (if_none_match) {
    int failed = check_preconditions(std::nullopt, if_none_match, std::nullopt, state);
    // Only a match turns into 304; a malformed list remains 400. Returning in both cases means
    // that If-Modified-Since has no say beside If-None-Match.
    return failed == 412 ? 304 : failed;
  }
  if (if_modified_since && state.exists) {
    auto since = client::parse_rfc2822(trim(*if_modified_since));
    if (since && state.modified_secs <= since->secs) return 304;
  }
  return 0;
}

bool if_range_holds(std::optional<std::string_view> if_range, const ResourceState& state) {
  if (!if_range) return true;
  if (!state.exists) return false;
  std::string_view v = trim(*if_range);
  // A weak tag does not promise equal bytes, so a partial answer could not be joined to what the
  // client already has.
  if (v.starts_with("W/")) return false;
  if (v.starts_with('"')) {
    return v.size() >= 2 && v.back() == '"' && v.substr(1, v.size() - 2) == state.etag;
  }
  auto date = client::parse_rfc2822(v);
  // The date has to be the very second of the change; a later one is not enough, and an unreadable
  // one fails.
  return date && date->secs == state.modified_secs;
}

std::optional<std::vector<IfList>> parse_if_header(std::string_view v) {
  std::vector<IfList> lists;
  // A resource tag applies to each list after it until another tag replaces it. Lists before the
  // first tag keep an empty resource.
  std::optional<std::string> tag;
  v = trim(v);
  if (v.empty()) return std::nullopt;
  while (!v.empty()) {
    if (v.front() == '<') {
      size_t close = v.find('>');
      if (close == std::string_view::npos) return std::nullopt;
      tag = std::string(v.substr(1, close - 1));
      v = trim(v.substr(close + 1));
      // A tag must be followed by a list, so a tag at the end or two tags in a row refuse the
      // header.
      if (v.empty() || v.front() != '(') return std::nullopt;
      continue;
    }
    if (v.front() != '(') return std::nullopt;
    v.remove_prefix(1);
    IfList list;
    list.resource = tag;
    for (;;) {
      v = trim(v);
      if (v.empty()) return std::nullopt;
      if (v.front() == ')') {
        v.remove_prefix(1);
        break;
      }
      IfCondition c;
      // "Not" is accepted in any case and negates just the one condition after it.
      if (v.size() >= 3 && ascii_iequals(v.substr(0, 3), "Not")) {
        c.negated = true;
        v = trim(v.substr(3));
      }
      if (v.empty()) return std::nullopt;
      char open = v.front();
      // Zero marks an opening character that starts neither a token nor an entity tag.
      char end = open == '<' ? '>' : open == '[' ? ']' : 0;
      if (end == 0) return std::nullopt;
      size_t close = v.find(end);
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view inner = v.substr(1, close - 1);
      c.is_token = open == '<';
      c.value = c.is_token ? std::string(inner) : bare_of(inner);
      list.conditions.push_back(std::move(c));
      v = v.substr(close + 1);
    }
    // An empty pair of parentheses refuses the whole header, not just this list.
    if (list.conditions.empty()) return std::nullopt;
    lists.push_back(std::move(list));
    v = trim(v);
  }
  return lists;
}

bool condition_holds(const IfCondition& c, const ResourceState& state, bool token_holds) {
  // An entity tag does not hold on a missing resource, so its negated form does. Negation is
  // applied last, to tokens and tags alike.
  bool holds = c.is_token ? token_holds : state.exists && c.value == state.etag;
  return c.negated ? !holds : holds;
}

std::string lock_token_for(const std::array<uint8_t, 16>& secret,
                           const std::vector<std::string>& components) {
  return std::string(kTokenScheme) + digest_of(secret, components, components.size());
}

bool lock_token_covers(const std::array<uint8_t, 16>& secret, std::string_view token,
                       const std::vector<std::string>& components) {
  if (!token.starts_with(kTokenScheme)) return false;
  token.remove_prefix(kTokenScheme.size());
  // Tries the root first, then each folder down to the path itself, since a lock on a folder
  // covers what lies below it. For a/b the tokens of the root, a and a/b pass, while that of a/b/c
  // does not.
  for (size_t n = 0; n <= components.size(); ++n) {
    if (token == digest_of(secret, components, n)) return true;
  }
  return false;
}

}  // namespace bm::drive
