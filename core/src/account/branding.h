#pragma once

// The organisation's branding and the two images a storage keeps: the
// organisation icon under "branding" and the employee photo under "avatar",
// each beside a meta record {"url", "etag"} that allows a conditional
// download.

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/server_info.h"
#include "error/result.h"

namespace bm {

class Service;
struct StorageEntry;

enum class ImageKind { OrganisationIcon, EmployeePhoto };

// Refreshes one image file. No address: both files deleted. Otherwise the
// stored tag is sent when the meta record names the same address and the file
// exists; 304 keeps the files; a photo answered 404 deletes them; new bytes
// go through "{key}.img.part" and a rename, then the meta record. A photo
// must be on the storage's own scheme, host and port (Contract "адрес фото
// сотрудника не на сервере Brimsel").
boost::asio::awaitable<Status> fetch_branding_image(Service& service, StorageEntry& storage,
                                                    std::optional<std::string> url,
                                                    std::filesystem::path image_path,
                                                    ImageKind kind);

// The employee photo of the storage's signed-in user from the user record:
// its avatar_url, counted as absent when it is missing, empty or only white
// space (the stored photo and its meta record are then deleted), refreshed
// as the storage's "avatar" image. No record: as without an address.
boost::asio::awaitable<Status> refresh_employee_photo(Service& service, StorageEntry& storage,
                                                      const std::optional<api::Me>& me);

// GET server-info (the tenant: the configured one, else `tenant`, else the
// entry's own), kept in the entry; the settings' branding replaced and saved
// when it differs; the organisation icon refreshed. Nothing when server-info
// failed (logged "server-info: {}"); the other failures are logged.
boost::asio::awaitable<std::optional<api::ServerInfo>> refresh_branding(
    std::shared_ptr<Service> service, std::shared_ptr<StorageEntry> storage,
    std::optional<std::string> tenant);

// The branding refresh a storage's bring-up starts (no tenant, result
// dropped); it fits ServiceHooks::refresh_branding.
boost::asio::awaitable<void> branding_at_bring_up(std::shared_ptr<Service> service,
                                                  std::shared_ptr<StorageEntry> storage);

}  // namespace bm
