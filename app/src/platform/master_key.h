#pragma once

#include "platform/key_store.h"

namespace brimsel {

// The core's master key: kept under "bm_master_key", created on first use
// from 32 bytes of the system's secure random source (standard base64 with
// padding) and read back before it is trusted. A stored non-empty text is
// returned as it is; the core rejects a key of the wrong form itself.
QCoro::Task<Result<QString>> auroraMasterKey(KeyStore& keys);

// The app-PIN record under "bm_app_pin": none when absent; writing none
// deletes it.
QCoro::Task<Result<std::optional<QString>>> auroraSecretRead(KeyStore& keys);
QCoro::Task<Result<void>> auroraSecretWrite(KeyStore& keys, std::optional<QString> value);

}  // namespace brimsel
