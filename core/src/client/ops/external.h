#pragma once

// The external storages that the server connects to the user's account: each
// connection is named by its id (always one path segment of its own), and
// inside it files and folders by a path text that only the server reads, sent
// unchanged as a query value or a JSON string. Every call is authenticated
// and one REST request; failures are those of the request road and of the
// JSON call helpers, passed back unchanged. The client is borrowed for the
// call and must outlive it.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "client/api_client.h"
#include "error/result.h"

namespace bm::client {

// GET external: the connections, as the server sends them. A successful
// answer that is not JSON is a Contract error.
boost::asio::awaitable<Result<nlohmann::json>> external_storages(ApiClient& client);

// GET external/{conn}/items?path=..., "path" always sent (an empty path as an
// empty value). Read strictly, like external_storages.
boost::asio::awaitable<Result<nlohmann::json>> external_items(ApiClient& client, std::string conn,
                                                              std::string path);

// GET external/{conn}/content?path=... with 24 hours for the whole exchange;
// the body is written to `dest` and the number of bytes written is the
// result.
//
// The bytes go to a new file of this download's own beside `dest` (a hidden
// name with a random part, created exclusively, so a user's own file of any
// name, "<dest>.part" included, is never opened). When the body ends, the
// file is synced to disk and renamed over `dest`, so `dest` changes only
// after the whole body is safely stored; a failure at any point removes the
// temporary file and leaves `dest` as it was. The folder of `dest` is not
// created. A body shorter or longer than its Content-Length fails with
// Network "получено {} байт из {}: соединение прервалось"; a broken body
// stream is the transport's Network error; file failures are Io errors.
// File work runs on the blocking pool; the body is written through a 1 MiB
// buffer and never held whole.
boost::asio::awaitable<Result<uint64_t>> external_download(ApiClient& client, std::string conn,
                                                           std::string path,
                                                           std::filesystem::path dest);

// PUT external/{conn}/content?path=... with the local file streamed as the
// body (a file that cannot be opened fails with Io before anything is sent)
// and 24 hours for the exchange. The answer is read leniently: empty,
// unreadable or non-JSON gives null.
boost::asio::awaitable<Result<nlohmann::json>> external_upload(ApiClient& client, std::string conn,
                                                               std::string path,
                                                               std::string local_path);

// POST external/{conn}/folders with {"path"}; the answer read leniently.
boost::asio::awaitable<Result<nlohmann::json>> external_mkdir(ApiClient& client, std::string conn,
                                                              std::string path);

// POST external/{conn}/rename with {"from", "to"}; the answer read leniently.
boost::asio::awaitable<Result<nlohmann::json>> external_rename(ApiClient& client, std::string conn,
                                                               std::string from, std::string to);

// DELETE external/{conn}/items?path=...[&recursive=true]: "recursive" goes out
// only when set, never as false. The answer is not read.
boost::asio::awaitable<Status> external_delete(ApiClient& client, std::string conn,
                                               std::string path, bool recursive);

// POST external/{conn}/copy-to-drive with {"path"}; the answer read leniently.
boost::asio::awaitable<Result<nlohmann::json>> external_copy_to_drive(ApiClient& client,
                                                                      std::string conn,
                                                                      std::string path);

}  // namespace bm::client
