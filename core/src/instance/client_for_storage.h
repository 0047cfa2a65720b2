#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "error/result.h"

namespace bm {

class Service;
namespace client {
class ApiClient;
}

// The client of the storage a command works on: with a key (the empty text
// included), that storage's client, or "хранилище {key} не добавлено"; without
// one, the client of the first storage listed in the settings, or "хранилищ
// нет: добавьте адрес сервера" when none is listed or the first one has no
// live entry. The storages map's read lock is taken first and the settings'
// read lock inside it, only for the look-up; the returned reference keeps the
// client alive after its storage is removed. Errors are Message errors.
boost::asio::awaitable<Result<std::shared_ptr<client::ApiClient>>> client_for_storage(
    Service& service, std::optional<std::string> storage_key);

}  // namespace bm
