#pragma once

// Sending the telemetry queue in the background after an event was queued.

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace bm {

class Service;

namespace loops {

// Sends the instance's queue through the first signed-in storage's client
// (active_client); without one, or without a queue, nothing happens. A
// failure is only logged (warn, bm_core::telemetry) "телеметрия: {}". Meant
// to run as a task of its own that nobody waits for.
boost::asio::awaitable<void> telemetry_sender(std::shared_ptr<Service> service);

}  // namespace loops
}  // namespace bm
