#include "client/relogin.h"

#include <array>
#include <string_view>

namespace bm::client {

bool needs_relogin(const CoreError& error) {
  if (error.kind() == CoreError::Kind::NotLoggedIn) return true;
  if (error.kind() != CoreError::Kind::Api) return false;
  static constexpr std::array<std::string_view, 5> kCodes{
      "device_wiped", "unauthorized", "refresh_reused", "device_revoked", "account_disabled"};
  for (auto code : kCodes) {
    if (error.detail().code == code) return true;
  }
  return error.detail().action == api::ErrorAction::Relogin;
}

CoreError client_error_from_json(const json::Error& error) {
  return CoreError::message(error.describe());
}

}  // namespace bm::client
