#include "account/status_map.h"

#include <sys/stat.h>

#include "account/sign_in.h"
#include "api/policy.h"
#include "cache/content_cache.h"
#include "drive/mount/volume_label.h"
#include "encoding/text_trim.h"
#include "instance/network.h"
#include "instance/storage_entry.h"
#include "json/record.h"
#include "json/time.h"
#include "policy/policy_summary.h"
#include "runtime/runtime.h"
#include "settings/data_dir.h"
#include "sync/pair_handle.h"
#include "version/version.h"

namespace bm {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// What one storage item needs from the storage's live entry.
struct Live {
  bool logged_in = false;
  std::optional<std::string> device_id;
  std::optional<api::ServerInfo> info;
  std::optional<std::string> user_label;
  std::optional<api::Me> user;
  uint64_t changes_seen = 0;
};

boost::asio::awaitable<Live> live_of(const std::shared_ptr<StorageEntry>& entry) {
  Live live;
  if (!entry) co_return live;
  live.logged_in = co_await entry->client->is_signed_in();
  live.device_id = co_await entry->client->device_id();
  live.info = co_await entry->server_info.get();
  live.user_label = co_await entry->user_label.get();
  live.user = co_await entry->user.get();
  live.changes_seen = entry->changes_seen.load();
  co_return live;
}

// An image file's path and modification time in whole milliseconds, or
// none when its time cannot be read or lies before the epoch.
struct Stamped {
  std::string path;
  int64_t mtime_ms = 0;
};
std::optional<Stamped> stamp(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return Stamped{file.string(), st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000};
}

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// user_login: the login unless blank, else (no login at all) the email.
std::optional<std::string> user_login_of(const api::Me& me) {
  if (me.login) {
    if (trim_unicode(*me.login).empty()) return std::nullopt;
    return me.login;
  }
  if (me.email && !trim_unicode(*me.email).empty()) return me.email;
  return std::nullopt;
}

// user_name: the trimmed display name, unless empty or equal to user_login.
std::optional<std::string> user_name_of(const api::Me& me,
                                        const std::optional<std::string>& login) {
  if (!me.display_name) return std::nullopt;
  std::string name = trim_unicode(*me.display_name);
  if (name.empty() || (login && name == *login)) return std::nullopt;
  return name;
}

struct StorageFiles {
  std::optional<Stamped> icon;
  std::optional<Stamped> avatar;
};

Json storage_item(const StorageConfig& config, const Settings& settings, const Live& live,
                  const StorageFiles& files) {
  std::optional<api::Branding> branding;
  if (live.info && live.info->branding) {
    branding = live.info->branding;
  } else {
    branding = config.branding;
  }
  std::optional<std::string> login, name;
  if (live.user) {
    login = user_login_of(*live.user);
    name = user_name_of(*live.user, login);
  }
  const LastLogin* last = nullptr;
  if (auto it = settings.last_login.find(config.key); it != settings.last_login.end()) {
    last = &it->second;
  }
  Json item = Json::object();
  item["branding"] = branding ? json::Codec<api::Branding>::to_value(*branding) : Json(nullptr);
  item["branding_icon"] = files.icon ? Json(files.icon->path) : Json(nullptr);
  item["branding_icon_mtime"] = files.icon ? Json(files.icon->mtime_ms) : Json(nullptr);
  item["changes_seen"] = live.changes_seen;
  item["device_id"] = text_or_null(live.device_id);
  item["disk_title"] =
      branding ? text_or_null(drive::storage_display_name(*branding)) : Json(nullptr);
  item["key"] = config.key;
  item["last_login_method"] = last ? Json(last->method) : Json(nullptr);
  item["last_login_user"] = last ? text_or_null(last->user) : Json(nullptr);
  item["logged_in"] = live.logged_in;
  item["login_methods"] =
      live.info ? api::login_methods_to_value(live.info->login.methods) : Json::array();
  item["mcp"] = live.info && live.info->mcp ? *live.info->mcp : Json(nullptr);
  item["server"] = config.server;
  item["tenant"] = text_or_null(config.tenant);
  item["tenant_required"] = live.info && live.info->login.tenant_required.value_or(false);
  item["title"] = text_or_null(config.title);
  item["user"] = text_or_null(live.user_label);
  item["user_avatar"] = files.avatar ? Json(files.avatar->path) : Json(nullptr);
  item["user_avatar_mtime"] = files.avatar ? Json(files.avatar->mtime_ms) : Json(nullptr);
  item["user_login"] = text_or_null(login);
  item["user_name"] = text_or_null(name);
  return item;
}

Json pair_item(const PairConfig& pair, const std::optional<sync::PairStatus>& status) {
  Json item = Json::object();
  item["direction"] = json::Codec<SyncDirection>::to_value(pair.direction);
  item["id"] = pair.id;
  item["ignore"] = pair.ignore;
  item["local_path"] = pair.local_path;
  item["paused"] = pair.paused;
  item["remote_root_id"] = pair.remote_root_id;
  item["remote_title"] = pair.remote_title;
  item["status"] = pair_status_value(status);
  return item;
}

// The file and database reads of one status, done together on the blocking
// pool: the image files of each storage and the cache figures.
struct DiskReads {
  std::vector<StorageFiles> files;
  uint64_t cache_files = 0;
  uint64_t cache_bytes = 0;
};

}  // namespace

std::optional<sync::PairStatus> pair_snapshot_of(const std::shared_ptr<sync::PairHandle>& running) {
  if (!running || !running->engine) return std::nullopt;
  return running->engine->snapshot();
}

Json pair_status_value(const std::optional<sync::PairStatus>& status) {
  const sync::PairStatus s = status.value_or(sync::PairStatus{});
  Json out = Json::object();
  out["conflicts_total"] = s.conflicts_total;
  out["cycles"] = s.cycles;
  out["downloaded_total"] = s.downloaded_total;
  out["files_tracked"] = s.files_tracked;
  out["last_cycle_at"] = s.last_cycle_at ? Json(format_timestamp(*s.last_cycle_at)) : Json(nullptr);
  out["last_error"] = text_or_null(s.last_error);
  out["paused_reason"] = text_or_null(s.paused_reason);
  out["skipped"] = s.skipped;
  out["uploaded_total"] = s.uploaded_total;
  out["work_done"] = s.work_done;
  out["work_total"] = s.work_total;
  return out;
}

boost::asio::awaitable<Json> status_map(Service& service) {
  const Settings settings = co_await service.settings_copy();

  // The storages map and then the pairs map are each read once for all
  // their look-ups, and released before anything else is awaited.
  std::vector<std::shared_ptr<StorageEntry>> entries;
  entries.reserve(settings.storages.size());
  {
    auto map = co_await service.storages().read();
    for (const StorageConfig& config : settings.storages) {
      auto it = map->find(config.key);
      entries.push_back(it == map->end() ? nullptr : it->second);
    }
  }
  std::vector<Live> lives;
  lives.reserve(entries.size());
  for (const auto& entry : entries) lives.push_back(co_await live_of(entry));

  std::vector<std::optional<sync::PairStatus>> pair_states;
  pair_states.reserve(settings.pairs.size());
  {
    auto map = co_await service.pairs().read();
    for (const PairConfig& pair : settings.pairs) {
      auto it = map->find(pair.id);
      pair_states.push_back(it == map->end() ? std::nullopt : pair_snapshot_of(it->second));
    }
  }

  auto read_disk = [&service, &settings, &lives] {
    DiskReads reads;
    for (size_t i = 0; i < settings.storages.size(); ++i) {
      const std::string& key = settings.storages[i].key;
      StorageFiles files;
      files.icon = stamp(branding_icon_path(service.data_dir(), key));
      if (lives[i].logged_in) files.avatar = stamp(avatar_path(service.data_dir(), key));
      reads.files.push_back(std::move(files));
    }
    if (const auto& cache = service.content_cache()) {
      reads.cache_files = cache->count();
      reads.cache_bytes = cache->total_size();
    }
    return reads;
  };
  DiskReads disk = co_await runtime::spawn_blocking(read_disk);

  Json storages = Json::array();
  for (size_t i = 0; i < settings.storages.size(); ++i) {
    storages.push_back(storage_item(settings.storages[i], settings, lives[i], disk.files[i]));
  }
  Json pairs = Json::array();
  for (size_t i = 0; i < settings.pairs.size(); ++i) {
    pairs.push_back(pair_item(settings.pairs[i], pair_states[i]));
  }

  const DriveView drive = service.drive().view();
  Json disk_value = Json::object();
  disk_value["label"] = drive::disk_title(settings);
  disk_value["mode"] = "native";
  disk_value["mount_on_start"] = settings.mount_on_start;
  disk_value["mount_point"] = drive.url ? text_or_null(drive.mount_folder) : Json(nullptr);
  disk_value["mounted"] = drive.url && drive.mounted;
  disk_value["volume"] = settings.volume_name;
  disk_value["webdav_url"] = text_or_null(drive.url);

  const auto& cache = service.content_cache();
  Json cache_value = Json::object();
  cache_value["files"] = disk.cache_files;
  cache_value["limit_bytes"] = cache ? cache->limit_bytes() : 0;
  cache_value["locked"] = cache ? cache->is_locked() : true;
  cache_value["server_key"] = cache ? cache->on_grace() : false;
  cache_value["used_bytes"] = disk.cache_bytes;

  const PolicyStore& policy = *service.policy();
  std::optional<api::Policy> current = policy.get();
  Json notices = Json::array();
  for (const PolicyNotice& notice : policy_summary(policy, Timestamp::now())) {
    notices.push_back(json::Codec<PolicyNotice>::to_value(notice));
  }

  Json update = Json::object();
  update["enabled"] = settings.update_check;
  update["package"] = nullptr;
  update["url"] = settings.update_url ? *settings.update_url : std::string(kUpdateServerUrl);

  Json out = Json::object();
  out["ca_count"] = settings.ca_pem.size();
  out["cache"] = std::move(cache_value);
  out["contract"] = std::string(kContractVersion);
  out["device_name"] = device_name(settings);
  out["disk"] = std::move(disk_value);
  out["instance"] = service.instance();
  out["login"] = co_await login_status(service);
  out["network_metered"] = service.network().metered.load();
  out["network_paused"] = network_paused(service);
  out["offline_favorites"] = settings.offline_favorites && policy.offline_allowed();
  out["offline_favorites_allowed"] = policy.offline_allowed();
  out["pairs"] = std::move(pairs);
  out["policy"] = current ? json::Codec<api::Policy>::to_value(*current) : Json(nullptr);
  out["policy_app_too_old"] = text_or_null(check_min_version(policy));
  out["policy_notices"] = std::move(notices);
  out["proxy_mode"] = settings.proxy.mode;
  out["speed"] = Json{{"down_kbs", settings.speed_down_kbs}, {"up_kbs", settings.speed_up_kbs}};
  out["storages"] = std::move(storages);
  out["sync_wifi_only"] = settings.sync_wifi_only;
  out["ui_language"] = text_or_null(settings.ui_language);
  out["update"] = std::move(update);
  out["version"] = std::string(app_version());
  out["wiped"] = service.wipe().wiped();
  co_return out;
}

}  // namespace bm
