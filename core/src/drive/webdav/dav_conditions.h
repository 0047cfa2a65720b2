#pragma once

// The conditions a client puts on a write (PUT, DELETE, MOVE, COPY): the
// HTTP preconditions If-Match, If-None-Match and If-Unmodified-Since, and
// WebDAV's If header with its lists of lock tokens and entity tags. Pure
// reading and evaluation; the handler fetches the state of each resource a
// condition names and answers 412 when the conditions fail.
//
// The drive keeps no locks: a lock token it hands out is derived from the
// path it locks (lock_token_for), so that the token of a resource, or of a
// folder above it, is recognised without keeping anything, and a made-up or
// foreign token never matches.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::drive {

// What a condition knows of one resource.
struct ResourceState {
  bool exists = false;
  std::string etag;           // the bare tag (no quotes, no weak prefix), when it exists
  int64_t modified_secs = 0;  // Unix seconds, when it exists
};

// If-Match, If-Unmodified-Since (only without If-Match) and If-None-Match of
// a state-changing request, in the order HTTP evaluates them: 0 when all
// hold or none is sent, 412 at the first that fails, 400 for a list that
// does not read. An etag compares strongly in If-Match (a weak tag never
// matches) and weakly in If-None-Match; "*" asks whether the resource
// exists. A date that does not read is ignored, as is one on a resource
// that does not exist.
int check_preconditions(std::optional<std::string_view> if_match,
                        std::optional<std::string_view> if_none_match,
                        std::optional<std::string_view> if_unmodified_since,
                        const ResourceState& state);

// The preconditions of a read (GET, HEAD) in the order HTTP evaluates
// them: If-Match and If-Unmodified-Since (only without If-Match) fail with
// 412 as for a write; If-None-Match (weak comparison, a list or "*") and
// If-Modified-Since (only without If-None-Match) that fail give 304. 0 when
// the read goes on, 400 for a list that does not read.
int check_read_preconditions(std::optional<std::string_view> if_match,
                             std::optional<std::string_view> if_none_match,
                             std::optional<std::string_view> if_unmodified_since,
                             std::optional<std::string_view> if_modified_since,
                             const ResourceState& state);

// Whether a Range is served as asked under If-Range: always without the
// header; else only when it holds a strong entity tag equal to the
// resource's own, or an HTTP date equal to its modification time to the
// second. A weak tag, another tag or date, or a value that does not read
// mean the client holds another version: the whole file is sent.
bool if_range_holds(std::optional<std::string_view> if_range, const ResourceState& state);

// One condition of an If header list: a state token ("<uri>") or an entity
// tag ("[etag]", kept bare), either one possibly negated by "Not".
struct IfCondition {
  bool negated = false;
  bool is_token = false;
  std::string value;
};

// One list in parentheses, tagged with the resource it names ("<uri>"
// before it) or untagged (the request's own resource).
struct IfList {
  std::optional<std::string> resource;
  std::vector<IfCondition> conditions;
};

// The lists of an If header, or nothing when it does not read (400).
std::optional<std::vector<IfList>> parse_if_header(std::string_view value);

// Whether one condition holds for a resource: an entity tag when the
// resource exists with that tag; a state token when `token_holds` says so
// (the caller knows the tokens); each negated by "Not".
bool condition_holds(const IfCondition& c, const ResourceState& state, bool token_holds);

// The lock token of a path (its drive components): "opaquelocktoken:" and a
// UUID-shaped digest of `secret` and the components.
std::string lock_token_for(const std::array<uint8_t, 16>& secret,
                           const std::vector<std::string>& components);

// Whether `token` was handed out for the path or for one of the folders
// above it.
bool lock_token_covers(const std::array<uint8_t, 16>& secret, std::string_view token,
                       const std::vector<std::string>& components);

}  // namespace bm::drive
