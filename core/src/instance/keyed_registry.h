#pragma once

#include <boost/asio/awaitable.hpp>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/guarded.h"

namespace bm {

// A map from a key to a live part of the instance (a storage, a running
// pair), held in a Guarded so that it is read or changed only under its
// async read-write lock. The values are shared: a task that took one keeps
// it after it leaves the map. The short operations below each take the lock
// for their own step; a caller whose work must keep the map still across
// more than one step (a pair stopped while it stays out of reach) holds a
// guard from read() or write() instead.
template <class T>
class KeyedRegistry {
 public:
  using Map = std::map<std::string, std::shared_ptr<T>>;
  using ReadGuard = typename runtime::Guarded<Map>::ReadGuard;
  using WriteGuard = typename runtime::Guarded<Map>::WriteGuard;

  boost::asio::awaitable<ReadGuard> read() const { return map_.read(); }
  boost::asio::awaitable<WriteGuard> write() { return map_.write(); }

  // The value under `key`, or null.
  boost::asio::awaitable<std::shared_ptr<T>> find(std::string key) const {
    ReadGuard map = co_await map_.read();
    auto it = map->find(key);
    co_return it == map->end() ? nullptr : it->second;
  }
  // Every value, in key order.
  boost::asio::awaitable<std::vector<std::shared_ptr<T>>> all() const {
    ReadGuard map = co_await map_.read();
    std::vector<std::shared_ptr<T>> out;
    out.reserve(map->size());
    for (const auto& [key, value] : *map) out.push_back(value);
    co_return out;
  }
  // Enters `value` under `key`; gives the value it replaced, or null.
  boost::asio::awaitable<std::shared_ptr<T>> put(std::string key, std::shared_ptr<T> value) {
    WriteGuard map = co_await map_.write();
    std::shared_ptr<T> replaced = std::exchange((*map)[key], std::move(value));
    co_return replaced;
  }
  // Takes the value under `key` out; null when there was none.
  boost::asio::awaitable<std::shared_ptr<T>> take(std::string key) {
    WriteGuard map = co_await map_.write();
    std::shared_ptr<T> taken;
    if (auto it = map->find(key); it != map->end()) {
      taken = std::move(it->second);
      map->erase(it);
    }
    co_return taken;
  }
  // Takes every value out, leaving the map empty.
  boost::asio::awaitable<Map> take_all() {
    WriteGuard map = co_await map_.write();
    Map taken;
    taken.swap(*map);
    co_return taken;
  }

 private:
  runtime::Guarded<Map> map_;
};

}  // namespace bm
