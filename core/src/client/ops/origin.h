#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/url.h"
#include "transport/http_message.h"

namespace bm::client {

// Whether two addresses share scheme, host and port (a missing port counts as
// the scheme's default, 80 for http and 443 for https). Only such an address
// may receive the storage's bearer token or be followed from a download.
bool same_origin(const Url& a, const Url& b);

// The first value of header `name` when it holds only the bytes 0x20 to 0x7E
// and the tab, kept exactly as sent; none when it is missing or holds any
// other byte.
std::optional<std::string> header_text(const transport::HttpResponse& response,
                                       std::string_view name);

}  // namespace bm::client
