#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

namespace bm::runtime {

// Starts `task` on the runtime's workers as a task of its own that nobody
// waits for. A task that ends by an exception is logged (error, target
// bm_core::runtime) with `name` and the exception's text; nothing else sees it.
void spawn_detached(std::string name, boost::asio::awaitable<void> task);

}  // namespace bm::runtime
