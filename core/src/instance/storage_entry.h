#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/server_info.h"
#include "client/api_client.h"
#include "runtime/guarded.h"
#include "runtime/stop_event.h"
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

  // The stop of the storage's long-lived loops (the periodic storage loop
  // and the change feed), raised by sign-out, storage removal and the
  // remote wipe. Each loop listens from the start of every cycle, so a stop
  // raised while a cycle works ends the loop at that cycle's next wait, and a
  // stop raised before a loop started does not end it.
  runtime::StopEvent stop;

  // Pages with changes that the change feed has received.
  std::atomic<uint64_t> changes_seen{0};

  // The last server information (stored by the branding refresh), the
  // signed-in user's label and the signed-in user (stored by a completed
  // sign-in), each with its own async read-write lock.
  runtime::Guarded<std::optional<api::ServerInfo>> server_info;
  runtime::Guarded<std::optional<std::string>> user_label;
  runtime::Guarded<std::optional<api::Me>> user;

  StorageEntry(StorageConfig config, std::shared_ptr<client::ApiClient> client)
      : config(std::move(config)), client(std::move(client)) {}
};

}  // namespace bm
