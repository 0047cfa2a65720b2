#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "commands/request.h"
#include "error/result.h"

namespace bm {

class Service;

using CommandResult = Result<nlohmann::json>;

// One command of the table: its exact name and its handler. A handler reads
// its own arguments in the order its family gives and returns the reply's
// result or a CoreError.
struct Command {
  std::string_view name;
  boost::asio::awaitable<CommandResult> (*run)(std::shared_ptr<Service> service,
                                               const nlohmann::json& args);
};

// The one entry of the command dispatcher: matches the request's command name
// exactly (case-sensitive, no trimming) against the table and awaits its
// handler. An unknown name fails with "неизвестная команда {name}" before any
// argument is read.
boost::asio::awaitable<CommandResult> handle_command(std::shared_ptr<Service> service,
                                                     Request request);

// Every family's commands, in the order the table is built from. The table
// keeps the first command of a name, so a name must be defined once.
std::vector<std::span<const Command>> command_families();

// The names that more than one command of the families define, each once, in
// table order; empty when every name is defined once.
std::vector<std::string_view> duplicate_command_names();

// The commands each family contributes to the table.
std::span<const Command> liveness_commands();
std::span<const Command> settings_commands();
std::span<const Command> browse_commands();
std::span<const Command> trash_commands();
std::span<const Command> node_commands();
std::span<const Command> bulk_commands();
std::span<const Command> transfer_commands();
std::span<const Command> storage_commands();
std::span<const Command> directory_commands();
std::span<const Command> social_commands();
std::span<const Command> sharing_commands();
std::span<const Command> link_commands();
std::span<const Command> external_commands();
std::span<const Command> diagnostics_commands();
std::span<const Command> drive_commands();
std::span<const Command> pair_commands();
std::span<const Command> favorites_commands();
std::span<const Command> telemetry_commands();

}  // namespace bm
