#pragma once

// The frame behind the C interface: the process-wide state (runtime and the
// instance registry), the instance lookup, the road of one command and the
// start of an instance. Every function here returns a malloc'd reply text for
// bm_free and never throws.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "frame/default_hooks.h"
#include "instance/service_hooks.h"

namespace bm {

class Service;

// The instance's Service, or nullptr: with a name, the first entry of exactly
// that name (byte for byte); without one, the earliest started instance.
std::shared_ptr<Service> find_core(const std::optional<std::string>& name);
// The same, except that a lookup that finds nothing while a start is in
// progress waits for that start to end and looks again, so a call for an
// instance that is still starting runs on it once it is up. A hit never
// waits. Must not be called from a runtime thread.
std::shared_ptr<Service> find_core_waiting(const std::optional<std::string>& name);

using CommandHandler = boost::asio::awaitable<CommandResult> (*)(std::shared_ptr<Service>, Request);

// One bm_call. `handler` is the dispatcher; tests may pass their own.
char* call_instance(const char* request, CommandHandler handler = &handle_command);

// One bm_start (light = false) or bm_start_light (light = true), the
// instance's Service opened with `hooks` (tests may leave slots out).
char* start_instance(const char* root, const char* instance, const char* master_key, bool light,
                     ServiceHooks hooks = default_service_hooks());

// Not empty, no "/" or backslash, not starting with ".", no "..".
bool valid_instance_name(std::string_view name);

// Whether a C text is present: not NULL and valid UTF-8.
std::optional<std::string_view> c_text(const char* text);

}  // namespace bm
