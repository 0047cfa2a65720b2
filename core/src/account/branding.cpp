/*
 * Keeps a storage's organisation icon and employee photo on disk in step with the addresses the
 * server gives. refresh_branding asks for server-info, stores it in the entry and the settings,
 * and hands the icon address on; refresh_employee_photo does so with the avatar address of the
 * user record. Both end in fetch_branding_image, which deletes the files or makes a conditional
 * download and writes the result. The image and its meta record belong together, as the tag in the
 * record is worth sending while the image it describes exists.
 */
#include "account/branding.h"

#include <boost/url/parse.hpp>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "client/api_client.h"
#include "client/ops/content.h"
#include "client/ops/origin.h"
#include "client/ops/server.h"
#include "encoding/text_trim.h"
#include "fs/atomic_file.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "settings/data_dir.h"

namespace bm {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "bm_core::service";

// The file work of an image, all blocking: it runs on the blocking pool.

void remove_quiet(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Deletes the image and its meta record, ignoring failures.
void remove_image(const fs::path& image, const fs::path& meta) {
  remove_quiet(image);
  remove_quiet(meta);
}

// The stored meta record's etag when it names `url` exactly; none when the
// record is missing, unreadable or for another address. The outer optional
// tells whether a usable record exists at all.
std::optional<std::optional<std::string>> stored_tag(const fs::path& meta, const std::string& url) {
  std::ifstream in(meta, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With exceptions turned off a broken text gives a discarded value, so a damaged record counts
  // as none and leads to a full download.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto u = value.find("url");
  if (u == value.end() || !u->is_string() || u->get<std::string>() != url) return std::nullopt;
  auto e = value.find("etag");
  if (e != value.end() && e->is_string()) return std::optional<std::string>(e->get<std::string>());
  // The outer optional is set and the inner one empty: the record fits the address but holds no
  // etag text, so the request goes out without a tag.
  return std::optional<std::string>();
}

// The tag to send with the request: the stored one, while the image it
// belongs to exists.
std::optional<std::string> tag_to_send(const fs::path& image, const fs::path& meta,
                                       const std::string& url) {
  std::error_code ec;
  // If the image is gone, a tag could bring a 304 and leave the storage without a picture, so a
  // record alone is not enough.
  if (auto stored = stored_tag(meta, url); stored && fs::exists(image, ec)) return *stored;
  return std::nullopt;
}

// The new bytes replace the image, then the meta record; each through a
// temporary of its own, flushed and renamed.
Status write_image(const fs::path& image, const fs::path& meta, const client::FetchedImage& got,
                   const std::string& url) {
  std::error_code ec;
  fs::create_directories(image.parent_path(), ec);
  if (ec) return CoreError::io_from(ec);
  // Owner-only as the rest of the data folder: the folder 0700, its files
  // 0600 (a failure to set the bits is ignored, as for the data folder).
  constexpr auto kOwnerFolder = fs::perms::owner_all;
  fs::permissions(image.parent_path(), kOwnerFolder, ec);
  std::string_view bytes(reinterpret_cast<const char*>(got.bytes.data()), got.bytes.size());
  // The image goes first. Were the record written first and the image then failed, the new tag
  // would sit beside the old picture and later 304 answers would keep it there.
  if (Status written = replace_file(image, bytes); !written) return written;
  // dump() quotes and escapes both values; without an etag the record reads
  // {"url":"/i.png","etag":null}, which stored_tag takes as a match with no tag.
  std::string text = "{\"url\":" + nlohmann::json(url).dump() + ",\"etag\":" +
                     (got.etag ? nlohmann::json(*got.etag).dump() : std::string("null")) + "}";
  return replace_file(meta, text);
}

boost::asio::awaitable<void> remove_image_async(fs::path image, fs::path meta) {
  auto remove = [image = std::move(image), meta = std::move(meta)] { remove_image(image, meta); };
  co_await runtime::spawn_blocking(std::move(remove));
}

}  // namespace

boost::asio::awaitable<Status> fetch_branding_image(Service&, StorageEntry& storage,
                                                    std::optional<std::string> url,
                                                    fs::path image_path, ImageKind kind) {
  const bool photo = kind == ImageKind::EmployeePhoto;
  fs::path meta = image_path;
  meta.replace_extension("json");
  if (!url) {
    co_await remove_image_async(image_path, meta);
    co_return Status{};
  }
  // Capturing by reference holds because this frame stays suspended, with its locals alive, until
  // the task has finished.
  auto find_tag = [&image_path, &meta, &url] { return tag_to_send(image_path, meta, *url); };
  std::optional<std::string> tag = co_await runtime::spawn_blocking(std::move(find_tag));

  client::ApiClient& api = *storage.client;
  std::string trimmed(trim_ascii(*url));
  // The parsed reference is a view into trimmed, so that string has to live until resolve has run.
  // A relative address such as /i.png is taken against the client's base.
  auto reference = boost::urls::parse_uri_reference(trimmed);
  if (!reference) co_return CoreError::bad_url(reference.error().message());
  client::Url resolved;
  if (auto r = boost::urls::resolve(api.base(), *reference, resolved); !r) {
    co_return CoreError::bad_url(r.error().message());
  }
  // Checked on the resolved address and before the request, so a photo on a foreign host is
  // refused without contacting it. The icon may come from another origin.
  if (photo && !client::same_origin(resolved, api.base())) {
    co_return CoreError::contract("адрес фото сотрудника не на сервере Brimsel");
  }
  std::string_view label = photo ? "фото сотрудника" : "значок организации";
  uint64_t cap = photo ? 8388608 : 1048576;
  auto got = co_await client::fetch_image(api, resolved, label, tag, cap, photo);
  if (!got) {
    const CoreError& error = got.error();
    // A photo answered 404 counts as removed on the server: the files go and the call succeeds.
    // For an icon the same 404 is returned as an error and the files stay.
    if (photo && error.kind() == CoreError::Kind::Api && error.http_status() == 404) {
      co_await remove_image_async(image_path, meta);
      co_return Status{};
    }
    co_return std::move(got).error();
  }
  if (!*got) co_return Status{};  // 304: the stored image is current
  // The record gets the address as it was passed in, not the trimmed or resolved form, since
  // stored_tag compares it with that same string next time.
  auto write = [&image_path, &meta, &got, &url] {
    return write_image(image_path, meta, **got, *url);
  };
  co_return co_await runtime::spawn_blocking(std::move(write));
}

boost::asio::awaitable<std::optional<api::ServerInfo>> refresh_branding(
    std::shared_ptr<Service> service, std::shared_ptr<StorageEntry> storage,
    std::optional<std::string> tenant) {
  const std::string key = storage->config.key;
  std::optional<std::string> chosen;
  {
    auto settings = co_await service->settings().read();
    for (const auto& s : settings->storages) {
      if (s.key == key && s.tenant) chosen = s.tenant;
    }
  }
  if (!chosen) chosen = tenant ? tenant : storage->config.tenant;

  auto info = co_await client::server_info(*storage->client, chosen);
  // Without server-info the stored branding and icon are left as they are, rather than taken for
  // removed.
  if (!info) {
    log::warn(kTarget, "server-info: " + info.error().display(),
              {{"server", storage->config.server}});
    co_return std::nullopt;
  }
  co_await storage->server_info.set(*info);
  auto keep_branding = [&key, &info](Settings& settings) {
    for (auto& s : settings.storages) {
      if (s.key != key) continue;
      // Equal branding reports no change, as does a storage whose record has left the settings
      // meanwhile.
      if (s.branding == info->branding) break;
      s.branding = info->branding;
      return SettingsChange<>{true};
    }
    return SettingsChange<>{false};
  };
  Status saved = co_await service->change_settings(std::move(keep_branding));
  if (!saved) log::warn(kTarget, "брендинг не сохранён: " + saved.error().display());
  // An absent or blank address leaves icon empty, and fetch_branding_image then deletes the stored
  // icon. A failed save above does not stop this.
  std::optional<std::string> icon;
  if (info->branding && info->branding->icon_url &&
      !trim_ascii(*info->branding->icon_url).empty()) {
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

boost::asio::awaitable<Status> refresh_employee_photo(Service& service, StorageEntry& storage,
                                                      const std::optional<api::Me>& me) {
  std::optional<std::string> photo;
  if (me && me->avatar_url && !trim_ascii(*me->avatar_url).empty()) photo = me->avatar_url;
  // Unlike the icon's, a failure here goes back to the caller unlogged.
  co_return co_await fetch_branding_image(service, storage, std::move(photo),
                                          avatar_path(service.data_dir(), storage.config.key),
                                          ImageKind::EmployeePhoto);
}

}  // namespace bm
