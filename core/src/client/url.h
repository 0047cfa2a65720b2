#pragma once

// Building REST addresses under a client's API base.

#include <boost/url/url.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.h"

namespace bm::client {

using Url = boost::urls::url;

// One query pair: a key and a value that may be absent.
using QueryPair = std::pair<std::string, std::optional<std::string>>;

// The path under which every REST call of a server lives.
inline constexpr std::string_view kApiBasePath = "/api/client/v1/";

// Percent-encodes `segment` as one path segment: C0 controls, 0x7F, every
// non-ASCII byte, the space and " # < > ? ` { } / % \ are encoded, so that a
// "/" inside an identifier never splits it and an encoded text is encoded
// again.
std::string encode_path_segment(std::string_view segment);

// A copy of `base` (whose path ends in "/") with its final empty segment
// dropped and each of `segments` appended as exactly one encoded segment. An
// empty segment is kept (it gives an empty path segment). A segment that is
// exactly "." or ".." cannot stand for an identifier, since an address
// resolver would drop it or climb a level and the request would reach another
// resource; it is refused with Message "недопустимый идентификатор в адресе:
// «{}»" and no address is made.
Result<Url> build_url(const Url& base, const std::vector<std::string>& segments);

// `text` in application/x-www-form-urlencoded form: a space becomes "+", and
// every byte other than ASCII letters, digits, "*", "-", "." and "_" is
// percent-encoded.
std::string form_encode(std::string_view text);

// The address with a query part that holds every pair whose value is present,
// in order, form-encoded; pairs with an absent value are left out. The query
// part is always there, so with no value at all the address ends in "?". An
// existing query is kept and the pairs follow it after "&".
Url with_query(Url url, const std::vector<QueryPair>& pairs);

// The path segments of a place's absolute API path ("/api/client/v1/places/
// recent?limit=5" gives "places" and "recent"): the part before "?" or "#",
// which must begin with the API base path, cut at "/" with empty pieces
// dropped and without percent-decoding. Failures: Contract "путь места вне
// клиентского API: {}" and "путь места не разобран: {}" (nothing left, or a
// "." or ".." piece), both quoting the whole text.
Result<std::vector<std::string>> place_path_segments(std::string_view path);

}  // namespace bm::client
