#include "account/branding.h"

#include <boost/url/parse.hpp>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "client/api_client.h"
#include "client/ops/content.h"
#include "client/ops/origin.h"
#include "client/ops/server.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "settings/data_dir.h"

namespace bm {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "bm_core::service";

void remove_quiet(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The stored meta record's etag when it names `url` exactly; none when the
// record is missing, unreadable or for another address. The outer optional
// tells whether a usable record exists at all.
std::optional<std::optional<std::string>> stored_tag(const fs::path& meta, const std::string& url) {
  std::ifstream in(meta, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto u = value.find("url");
  if (u == value.end() || !u->is_string() || u->get<std::string>() != url) return std::nullopt;
  auto e = value.find("etag");
  if (e != value.end() && e->is_string()) return std::optional<std::string>(e->get<std::string>());
  return std::optional<std::string>();
}

std::string trim(const std::string& text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  size_t a = text.find_first_not_of(blanks);
  if (a == std::string::npos) return {};
  return text.substr(a, text.find_last_not_of(blanks) - a + 1);
}

Status write_image(const fs::path& image, const fs::path& meta, const client::FetchedImage& got,
                   const std::string& url) {
  std::error_code ec;
  fs::create_directories(image.parent_path(), ec);
  if (ec) return CoreError::io_from(ec);
  // Owner-only as the rest of the data folder: the folder 0700, its files
  // 0600 (a failure to set the bits is ignored, as for the data folder).
  constexpr auto kOwnerFolder = fs::perms::owner_all;
  constexpr auto kOwnerFile = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(image.parent_path(), kOwnerFolder, ec);
  fs::path part = image;
  part.replace_extension("img.part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return CoreError::io_from_errno(errno);
    out.write(reinterpret_cast<const char*>(got.bytes.data()),
              static_cast<std::streamsize>(got.bytes.size()));
    if (!out) return CoreError::io_from_errno(errno);
  }
  fs::permissions(part, kOwnerFile, ec);
  fs::rename(part, image, ec);
  if (ec) return CoreError::io_from(ec);
  nlohmann::json record = nlohmann::json::object();
  std::string text = "{\"url\":" + nlohmann::json(url).dump() + ",\"etag\":" +
                     (got.etag ? nlohmann::json(*got.etag).dump() : std::string("null")) + "}";
  std::ofstream out(meta, std::ios::binary | std::ios::trunc);
  if (!out) return CoreError::io_from_errno(errno);
  out << text;
  if (!out) return CoreError::io_from_errno(errno);
  out.close();
  fs::permissions(meta, kOwnerFile, ec);
  return {};
}

}  // namespace

boost::asio::awaitable<Status> fetch_branding_image(Service&, StorageEntry& storage,
                                                    std::optional<std::string> url,
                                                    fs::path image_path, ImageKind kind) {
  const bool photo = kind == ImageKind::EmployeePhoto;
  fs::path meta = image_path;
  meta.replace_extension("json");
  if (!url) {
    remove_quiet(image_path);
    remove_quiet(meta);
    co_return Status{};
  }
  std::optional<std::string> tag;
  std::error_code ec;
  if (auto stored = stored_tag(meta, *url); stored && fs::exists(image_path, ec)) tag = *stored;

  client::ApiClient& api = *storage.client;
  std::string trimmed = trim(*url);
  auto reference = boost::urls::parse_uri_reference(trimmed);
  if (!reference) co_return CoreError::bad_url(reference.error().message());
  client::Url resolved;
  if (auto r = boost::urls::resolve(api.base(), *reference, resolved); !r) {
    co_return CoreError::bad_url(r.error().message());
  }
  if (photo && !client::same_origin(resolved, api.base())) {
    co_return CoreError::contract("адрес фото сотрудника не на сервере Brimsel");
  }
  std::string_view label = photo ? "фото сотрудника" : "значок организации";
  uint64_t cap = photo ? 8388608 : 1048576;
  auto got = co_await client::fetch_image(api, resolved, label, tag, cap, photo);
  if (!got) {
    const CoreError& error = got.error();
    if (photo && error.kind() == CoreError::Kind::Api && error.http_status() == 404) {
      remove_quiet(image_path);
      remove_quiet(meta);
      co_return Status{};
    }
    co_return std::move(got).error();
  }
  if (!*got) co_return Status{};  // 304: the stored image is current
  co_return write_image(image_path, meta, **got, *url);
}

boost::asio::awaitable<std::optional<api::ServerInfo>> refresh_branding(
    std::shared_ptr<Service> service, std::shared_ptr<StorageEntry> storage,
    std::optional<std::string> tenant) {
  const std::string key = storage->config.key;
  std::optional<std::string> chosen;
  {
    auto guard = co_await service->settings_lock().read();
    for (const auto& s : service->settings().storages) {
      if (s.key == key && s.tenant) chosen = s.tenant;
    }
  }
  if (!chosen) chosen = tenant ? tenant : storage->config.tenant;

  auto info = co_await client::server_info(*storage->client, chosen);
  if (!info) {
    log::warn(kTarget, "server-info: " + info.error().display(),
              {{"server", storage->config.server}});
    co_return std::nullopt;
  }
  {
    auto guard = co_await storage->server_info_lock.write();
    storage->server_info = *info;
  }
  {
    auto guard = co_await service->settings_lock().write();
    for (auto& s : service->settings().storages) {
      if (s.key != key) continue;
      if (s.branding != info->branding) {
        s.branding = info->branding;
        auto save = [settings = &service->settings(), dir = service->data_dir()] {
          return settings->save(dir);
        };
        Status saved = co_await runtime::spawn_blocking(std::move(save));
        if (!saved) log::warn(kTarget, "брендинг не сохранён: " + saved.error().display());
      }
      break;
    }
  }
  std::optional<std::string> icon;
  if (info->branding && info->branding->icon_url && !trim(*info->branding->icon_url).empty()) {
    icon = info->branding->icon_url;
  }
  Status fetched = co_await fetch_branding_image(*service, *storage, icon,
                                                 branding_icon_path(service->data_dir(), key),
                                                 ImageKind::OrganisationIcon);
  if (!fetched) {
    log::warn(kTarget, "значок организации: " + fetched.error().display(),
              {{"server", storage->config.server}});
  }
  co_return *info;
}

boost::asio::awaitable<void> branding_at_bring_up(std::shared_ptr<Service> service,
                                                  std::shared_ptr<StorageEntry> storage) {
  (void)co_await refresh_branding(std::move(service), std::move(storage), std::nullopt);
}

}  // namespace bm
