#include "service/dispatcher.h"

#include <string>
#include <unordered_map>

namespace bm {
namespace {

using Table = std::unordered_map<std::string_view, const Command*>;

const Table& command_table() {
  static const Table table = [] {
    Table t;
    for (auto family : {liveness_commands(), storage_commands(), settings_commands(),
                        browse_commands(), trash_commands(), node_commands(), bulk_commands(),
                        transfer_commands(), sharing_commands(), link_commands(),
                        directory_commands(), social_commands(), external_commands()}) {
      for (const Command& c : family) t.emplace(c.name, &c);
    }
    return t;
  }();
  return table;
}

}  // namespace

boost::asio::awaitable<CommandResult> handle_command(std::shared_ptr<Service> service,
                                                     Request request) {
  const auto& table = command_table();
  auto it = table.find(request.cmd);
  if (it == table.end()) {
    co_return CoreError::message("неизвестная команда " + request.cmd);
  }
  co_return co_await it->second->run(std::move(service), request.args);
}

}  // namespace bm
