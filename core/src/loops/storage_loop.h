#pragma once

// A storage's periodic loop: the policy maintenance tick, the signed-in
// user's details and employee photo, the self-check report of the first
// configured storage, then a wait of the policy's interval.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "api/policy.h"
#include "loops/loop_seams.h"

namespace bm {

class Service;
struct StorageEntry;

namespace loops {

// The wait between iterations: 600 s without a policy or without its
// report_interval_s, else that value but at least 30 s.
std::chrono::seconds storage_loop_interval(const std::optional<api::Policy>& policy);

// GET me and, when the client still holds a sign-in afterwards, the entry's
// shown name (display_name, else login, else none; as sent), its user
// record and the employee photo. A failed GET me changes nothing and logs
// nothing; a failed photo is logged (warn) "фото сотрудника: {}" with the
// field server.
boost::asio::awaitable<void> refresh_user(Service& service, StorageEntry& entry);

// The body of the storage's periodic task. Each iteration, the first at
// once: the tick (a failure logged "политика: {}"); with a sign-in
// refresh_user; for the first storage of the settings with a sign-in the
// self-check with its upload (a failure logged "отчёт самопроверки: {}");
// then the wait of storage_loop_interval on the policy as it stands after
// the tick. The storage's stop, raised any time after the task began, ends it
// at the wait. Holds both references for its whole life; never fails.
boost::asio::awaitable<void> storage_loop(std::shared_ptr<Service> service,
                                          std::shared_ptr<StorageEntry> entry, LoopSeams seams);

// Starts the storage loop and the change feed as detached tasks with the
// real seams and returns at once; fits ServiceHooks::spawn_storage_loops.
// Every call adds one more pair of tasks.
void spawn_storage_loops(std::shared_ptr<Service> service, std::shared_ptr<StorageEntry> entry);

}  // namespace loops
}  // namespace bm
