/*
 * Forwards the vault's reads and writes to the secret store, using the platform bridge's keys.
 */
#include "security/pin_vault.h"

#include "platform/master_key.h"
#include "platform/platform_bridge.h"

namespace brimsel {

QCoro::Task<Result<std::optional<QString>>> PinVault::read() const {
  // This copy sits in the coroutine frame and keeps the bridge alive if the vault is destroyed
  // during the wait.
  auto platform = platform_;
  co_return co_await auroraSecretRead(platform->keys());
}

QCoro::Task<Result<void>> PinVault::write(std::optional<QString> text) const {
  auto platform = platform_;
  co_return co_await auroraSecretWrite(platform->keys(), std::move(text));
}

}  // namespace brimsel
