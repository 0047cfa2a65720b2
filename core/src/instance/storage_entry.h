#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/server_info.h"
#include "client/api_client.h"
#include "runtime/async_lock.h"
#include "runtime/signal.h"
#include "settings/storage_config.h"

namespace bm {

// One live storage of a Service: the value of its storages map under the
// storage key. Held through a shared_ptr: the map holds one reference and
// every task of the storage its own, so a task keeps its entry (and the
// client in it) after the storage leaves the map.
struct StorageEntry {
  // The storage's settings as they were when it was attached; later changes
  // to settings.json do not reach this copy.
  const StorageConfig config;
  // Every server request of this storage.
  const std::shared_ptr<client::ApiClient> client;

  // Two wake-up signals for the storage's tasks.
  runtime::Signal first_signal;
  runtime::Signal second_signal;

  // The last server information (stored by the branding refresh), the
  // signed-in user's label and the signed-in user (stored by a completed
  // sign-in). Each under its own async read-write lock; read or write the
  // value only while holding it.
  runtime::AsyncRwLock server_info_lock;
  std::optional<api::ServerInfo> server_info;
  runtime::AsyncRwLock user_label_lock;
  std::optional<std::string> user_label;
  runtime::AsyncRwLock user_lock;
  std::optional<api::Me> user;

  // The change-feed count reported as changes_seen.
  std::atomic<uint64_t> changes_seen{0};

  StorageEntry(StorageConfig config, std::shared_ptr<client::ApiClient> client)
      : config(std::move(config)), client(std::move(client)) {}
};

}  // namespace bm
