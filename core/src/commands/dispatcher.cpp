/*
 * Gathers the families' commands into one lookup table and runs the handler whose name a request
 * gives. The table is built on the first request and then only read.
 */
#include "commands/dispatcher.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace bm {
namespace {

using Table = std::unordered_map<std::string_view, const Command*>;

// Keys and values point into the families' arrays, which must therefore outlive the table.
// Initialization of a local static is thread-safe.
const Table& command_table() {
  static const Table table = [] {
    Table t;
    for (auto family : command_families()) {
      for (const Command& c : family) t.emplace(c.name, &c);
    }
    return t;
  }();
  return table;
}

}  // namespace

std::vector<std::span<const Command>> command_families() {
  return {liveness_commands(),  storage_commands(),     settings_commands(),  browse_commands(),
          trash_commands(),     node_commands(),        bulk_commands(),      transfer_commands(),
          sharing_commands(),   link_commands(),        directory_commands(), social_commands(),
          external_commands(),  diagnostics_commands(), drive_commands(),     pair_commands(),
          favorites_commands(), telemetry_commands()};
}

std::vector<std::string_view> duplicate_command_names() {
  std::unordered_map<std::string_view, int> seen;
  std::vector<std::string_view> repeated;
  for (auto family : command_families()) {
    for (const Command& c : family) {
      // Compared with exactly 2, so a name defined three times is still reported once.
      if (++seen[c.name] == 2) repeated.push_back(c.name);
    }
  }
  return repeated;
}

boost::asio::awaitable<CommandResult> handle_command(std::shared_ptr<Service> service,
                                                     Request request) {
  const auto& table = command_table();
  auto it = table.find(request.cmd);
  if (it == table.end()) {
    co_return CoreError::message("неизвестная команда " + request.cmd);
  }
  // The handler takes the arguments by reference; request is held in this coroutine's frame until
  // the await ends.
  co_return co_await it->second->run(std::move(service), request.args);
}

}  // namespace bm
