// ping and quit: the two commands the frame answers itself.

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "commands/dispatcher.h"
#include "instance/service.h"
#include "log/log.h"
#include "runtime/spawn.h"
#include "version/version.h"

namespace bm {
namespace {

namespace asio = boost::asio;

asio::awaitable<CommandResult> ping(std::shared_ptr<Service>, const nlohmann::json&) {
  co_return nlohmann::json{{"pong", true}, {"version", std::string(app_version())}};
}

// Gives the quit reply time to reach the caller, unmounts the drive (its
// outcome does not matter any more), then ends the process.
asio::awaitable<void> delayed_unmount(std::shared_ptr<Service> service) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(std::chrono::milliseconds(200));
  co_await timer.async_wait(asio::use_awaitable);
  (void)co_await service->drive().unmount();
  log::flush();
  std::fflush(stdout);
  std::_Exit(0);
}

asio::awaitable<CommandResult> quit(std::shared_ptr<Service> service, const nlohmann::json&) {
  runtime::spawn_detached("quit", delayed_unmount(std::move(service)));
  co_return nlohmann::json{{"ok", true}};
}

constexpr Command kCommands[] = {
    {"ping", &ping},
    {"quit", &quit},
};

}  // namespace

std::span<const Command> liveness_commands() { return kCommands; }

}  // namespace bm
