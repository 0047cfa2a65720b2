/*
 * Finds the signed-in storages in a status value and logs them out one after another. A status of
 * an unexpected shape yields fewer keys or none, not an error.
 */
#include "security/signed_in.h"

#include "state/app_state.h"

namespace brimsel {

QStringList signedInKeys(const std::optional<Json>& status) {
  QStringList keys;
  if (!status || !status->is_object()) return keys;
  const auto storages = status->find("storages");
  if (storages == status->end() || !storages->is_array()) return keys;
  for (const Json& storage : *storages) {
    if (!storage.is_object()) continue;
    const auto in = storage.find("logged_in");
    if (in == storage.end() || !in->is_boolean() || !in->get<bool>()) continue;
    const auto key = storage.find("key");
    if (key == storage.end()) continue;
    // A key that is not a string is passed as its JSON text: the number 7 becomes "7".
    keys << (key->is_string() ? QString::fromStdString(key->get<std::string>())
                              : QString::fromStdString(key->dump()));
  }
  return keys;
}

QCoro::Task<> signOutEverywhere(QPointer<AppState> state) {
  if (!state) co_return;
  // The keys are collected before the first logout, so status changes during the calls do not
  // disturb the loop.
  const QStringList keys = signedInKeys(state->status());
  for (const QString& key : keys) {
    if (!state) co_return;
    Params params = Params::object();
    params["storage_key"] = key.toStdString();
    Result<Json> done = co_await state->call(QStringLiteral("logout"), std::move(params));
    (void)done;  // the remaining storages are signed out all the same
  }
}

}  // namespace brimsel
