#include "favorites/favorites_lock.h"

#include "fs/folders.h"
#include "runtime/runtime.h"

namespace bm::favorites {

runtime::AsyncMutex& favorites_lock() {
  // Leaked on purpose: tasks of any instance may still hold it at exit.
  static auto* lock = new runtime::AsyncMutex();
  return *lock;
}

boost::asio::awaitable<Status> remove_all_copies(std::filesystem::path favorites_dir) {
  auto held = co_await favorites_lock().lock();
  auto remove = [&favorites_dir] { return remove_dir_quiet(favorites_dir); };
  co_return co_await runtime::spawn_blocking(std::move(remove));
}

}  // namespace bm::favorites
