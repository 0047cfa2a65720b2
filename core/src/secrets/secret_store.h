#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/result.h"

namespace bm {

// The named secrets of one instance ("tokens:" + storage key, "cache-key",
// "cache-key-wrapped", "cache-key-grace", "webdav-password", "proxy-password").
// Names and values are plain texts; what a value means is its user's matter.
//
// Every operation is async, runs to its end before the next operation of the
// same store begins, and reports a failure as a CoreError value. Holders keep
// the store through a shared_ptr; it lives as long as its last holder.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The value stored under `name`, or nothing when the name is absent.
  virtual boost::asio::awaitable<Result<std::optional<std::string>>> get(std::string name) = 0;
  // Stores `value` under `name`, replacing an earlier value.
  virtual boost::asio::awaitable<Status> set(std::string name, std::string value) = 0;
  // Removes `name` (the "delete" of the store). Removing an absent name
  // succeeds and changes nothing.
  virtual boost::asio::awaitable<Status> remove(std::string name) = 0;

  // The key that seals the store, so that a report leaving the device can
  // mask it wherever it shows; empty for a store that has none. Never
  // written anywhere.
  virtual std::vector<uint8_t> sealing_key() const { return {}; }
};

}  // namespace bm
