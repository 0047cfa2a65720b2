#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "error/result.h"

namespace bm {

class Service;
struct StorageEntry;
namespace client {
class ApiClient;
}

// The live entry of the storage a command works on: with a key (the empty
// text included), that storage's entry, or "хранилище {key} не добавлено";
// without one, the entry of the first storage listed in the settings, or
// "хранилищ нет: добавьте адрес сервера" when none is listed or the first one
// has no live entry. The storages map's read lock is taken first and the
// settings' read lock inside it, only for the look-up; the returned reference
// keeps the entry (and its client) alive after its storage is removed. Errors
// are Message errors.
boost::asio::awaitable<Result<std::shared_ptr<StorageEntry>>> entry_for_storage(
    Service& service, std::optional<std::string> storage_key);

// The client of that entry, with the same errors.
boost::asio::awaitable<Result<std::shared_ptr<client::ApiClient>>> client_for_storage(
    Service& service, std::optional<std::string> storage_key);

}  // namespace bm
