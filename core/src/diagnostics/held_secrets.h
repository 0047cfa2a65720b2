#pragma once

// The secrets one instance holds, gathered for masking by value in what
// leaves the device.

#include <boost/asio/awaitable.hpp>

#include "diagnostics/secret_mask.h"

namespace bm {
class Service;
}

namespace bm::diagnostics {

// Every secret of the instance as it stands now: the sign-in tokens of each
// storage (as its client holds them and as they are stored), the server's
// half of the content key, the content keys, the drive's password, the proxy
// password (stored, and in the proxy address), the key sealing the secrets
// store and each storage's login and e-mail. Tokens are masked as
// "<токен>", an e-mail as "<почта>", the rest as "<скрыто>". A secret that
// cannot be read is left out. Takes the storages' and the settings' read
// locks and the drive slot one after another, never two at once.
boost::asio::awaitable<SecretMask> held_secrets(Service& service);

}  // namespace bm::diagnostics
