#pragma once

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <string_view>

#include "error/result.h"

namespace bm::transport {

// Parses `text` as an absolute address: the scheme and host in lower case,
// a non-ASCII domain name turned into its ASCII (punycode) form, other
// non-ASCII bytes percent-encoded. Failure: BadUrl with the parser's text.
Result<boost::urls::url> parse_url(std::string_view text);

// Decides whether a server client may talk to `address`: https to any host;
// plain http only to the device itself (the name localhost, a literal IPv4
// address in 127.0.0.0/8, or [::1]). An address that carries a user name or a
// password is refused as well: credentials never travel in a server address.
// Failure: BadUrl with the Russian reason.
Status check_server_url(const boost::urls::url_view& address);

// Checks the proxy address of the network settings: trimmed, absolute, scheme
// http, https, socks5 or socks5h, a host and a port (written or the scheme's
// default), and no user name or password inside. Failure: Message; an
// unreadable address is echoed as given, except that a user name and
// password in it are never shown: when the rest reads, the message names
// them as what failed, else it shows the rest without them.
Result<boost::urls::url> parse_proxy_url(std::string_view text);

}  // namespace bm::transport
