#include "instance/client_for_storage.h"

#include "instance/service.h"
#include "instance/storage_entry.h"

namespace bm {

boost::asio::awaitable<Result<std::shared_ptr<client::ApiClient>>> client_for_storage(
    Service& service, std::optional<std::string> storage_key) {
  auto map_guard = co_await service.storages_lock().read();
  const Service::StorageMap& map = service.storages();
  if (storage_key) {
    auto it = map.find(*storage_key);
    if (it == map.end())
      co_return CoreError::message("хранилище " + *storage_key + " не добавлено");
    co_return it->second->client;
  }
  std::optional<std::string> current;
  {
    auto settings_guard = co_await service.settings_lock().read();
    const auto& list = service.settings().storages;
    if (!list.empty()) current = list.front().key;
  }
  if (current) {
    auto it = map.find(*current);
    if (it != map.end()) co_return it->second->client;
  }
  co_return CoreError::message("хранилищ нет: добавьте адрес сервера");
}

}  // namespace bm
