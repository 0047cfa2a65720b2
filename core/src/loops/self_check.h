#pragma once

// The whole self-check of an instance: the facts the checks need (a live
// probe of the local drive, whether the drive should be mounted, the health
// of every sync pair, the cache figures, the data folder, whether the change
// feed started over), every check group in a fixed order, and the optional
// upload of the result to the server.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics/doctor_check.h"
#include "diagnostics/local_checks.h"
#include "diagnostics/server_checks.h"
#include "error/result.h"

namespace bm {

class Service;

namespace loops {

// What a run gives: the server checks' findings with the whole ordered list.
using DoctorReport = diagnostics::ServerChecks;

// The local WebDAV drive as the self-check finds it: its address and how the
// probe went; none when no drive runs.
using DriveFacts = std::optional<diagnostics::WebdavProbe>;

// The facts of the local checks, gathered one lock at a time in this order:
// the drive (drive_facts), the mount expectation (the process may mount,
// mount_on_start, the first storage's client signed in, the policy allows
// it; each asked only when the ones before hold), every running pair (under
// the pairs map's read lock: its status, its database's integrity), the
// cache figures (a cache over its limit is evicted first, and its size
// before that is kept), and the feed-reset flag, swapped to false.
boost::asio::awaitable<diagnostics::LocalCheckInput> gather_local_facts(Service& service,
                                                                        client::ApiClient& client,
                                                                        DriveFacts drive);

// The run: the first configured storage's client (none: the lookup's error
// "хранилищ нет: добавьте адрес сервера", nothing else happens); the server
// checks; the local checks; the disk encryption (on the blocking pool; an
// abnormal end adds nothing); the second-factor checks when a policy is
// stored. With `send` and a sign-in (asked again then) the checks and the
// log tail are posted to "diagnostics"; a failed upload fails the run.
boost::asio::awaitable<Result<DoctorReport>> doctor(std::shared_ptr<Service> service, bool send);

// The overall verdict of a list: "fail" when a check other than
// "disk_encryption" failed, else "warn" when one warns, else "ok".
std::string overall_status(const diagnostics::CheckList& checks);

}  // namespace loops
}  // namespace bm
