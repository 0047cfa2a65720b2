#pragma once

// Fetching a chosen update package and keeping it only once its signature
// proves it genuine.

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <string>
#include <string_view>

#include "diagnostics/update_catalogue.h"
#include "error/result.h"
#include "transport/http_transport.h"

namespace bm::diagnostics {

// In this order: refuses a name holding "/" or "\" or beginning with "."
// (Message "имя пакета недопустимо: {}"); creates `folder`; GETs the
// signature (a status outside 2xx: Checksum "нет подписи обновления ({})"),
// so a package without one is never fetched; GETs the package (outside 2xx:
// Message "пакет обновления: {}") and streams it into "{name}.part" while
// its SHA-512 grows; syncs it, verifies the signature with `public_key` and
// `context`, and renames it to its name. A failed body, write, sync or
// verification deletes the ".part" file; a failed rename leaves the
// verified ".part". Gives the kept package's full path. File work runs on
// the blocking pool; a chunk is written before the next one is read.
boost::asio::awaitable<Result<std::filesystem::path>> download_update(
    transport::HttpTransport& http, UpdateInfo info, std::filesystem::path folder,
    std::string public_key, std::string context = std::string(kUpdateContext));

}  // namespace bm::diagnostics
