#pragma once

// The one lock of the process over the offline copies of favourites. A
// favourites sync holds it while it brings a storage's folder up to date,
// and whatever removes the copies (switching the feature off, a policy that
// forbids copies on the device) takes it too, so a sync that is running
// cannot bring copies back after they were removed: the removal waits for
// the sync to end, and the next sync sees the new setting or policy.

#include <boost/asio/awaitable.hpp>
#include <filesystem>

#include "error/result.h"
#include "runtime/async_lock.h"

namespace bm::favorites {

// Shared by every instance and storage of the process; never destroyed.
runtime::AsyncMutex& favorites_lock();

// Removes the instance's favourites folder with every storage's copies,
// under favorites_lock and on the blocking pool. A folder that does not
// exist is success; another failure is an input/output error.
boost::asio::awaitable<Status> remove_all_copies(std::filesystem::path favorites_dir);

}  // namespace bm::favorites
