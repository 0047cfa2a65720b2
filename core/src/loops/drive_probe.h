#pragma once

// Whether the instance's local WebDAV drive answers as a WebDAV server.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

namespace bm::loops {

inline constexpr std::chrono::seconds kDriveProbeLimit{5};

// One OPTIONS to `url` exactly, with Basic authentication of `user` and
// `password`, through an HTTP client of its own that never uses a proxy
// (whatever the environment's proxy variables say: the drive listens on the
// loopback address and a proxy would answer for it) and gives up after 5
// seconds. True only for a 2xx answer carrying a "dav" header; every other
// outcome, a client that cannot be built included, is false.
boost::asio::awaitable<bool> probe_drive(std::string url, std::string user, std::string password);

}  // namespace bm::loops
