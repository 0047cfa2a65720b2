#pragma once

// Sending the telemetry queue in the background after an event was queued.

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace bm {

class Service;

namespace loops {

// Sends the instance's queue through the current storage's client (the
// first storage of the settings, client_for_storage); without a storage, a
// sign-in of that storage or a queue, nothing happens, and another storage's
// client is never used. A failure leaves the events queued and is only
// logged (debug, bm_core::service) "телеметрия: отправка позже: {}". Meant
// to run as a task of its own that nobody waits for.
boost::asio::awaitable<void> telemetry_sender(std::shared_ptr<Service> service);

}  // namespace loops
}  // namespace bm
