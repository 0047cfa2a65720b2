/*
 * Starts a coroutine on the worker pool with a completion handler that turns an escaped exception
 * into a log line.
 */
#include "runtime/spawn.h"

#include <boost/asio/co_spawn.hpp>
#include <exception>

#include "log/log.h"
#include "runtime/runtime.h"

namespace bm::runtime {

void spawn_detached(std::string name, boost::asio::awaitable<void> task) {
  auto done = [name = std::move(name)](std::exception_ptr e) {
    if (!e) return;
    // Stays as it is when the thrown object is not a std::exception and so has no what().
    std::string why = "без сообщения";
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      why = ex.what();
    } catch (...) {
    }
    log::error("bm_core::runtime", "задача " + name + " прервана: " + why);
  };
  boost::asio::co_spawn(Runtime::instance().executor(), std::move(task), std::move(done));
}

}  // namespace bm::runtime
