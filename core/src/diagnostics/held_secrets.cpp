#include "diagnostics/held_secrets.h"

#include <memory>
#include <string>
#include <vector>

#include "api/token.h"
#include "cache/cache_key.h"
#include "client/api_client.h"
#include "diagnostics/redact.h"
#include "drive/webdav/webdav_server.h"
#include "encoding/base64.h"
#include "instance/service.h"
#include "instance/storage_entry.h"

namespace bm::diagnostics {

namespace {

namespace asio = boost::asio;

void add_tokens(SecretMask& mask, const api::TokenSet& set) {
  mask.add(set.access_token, kHiddenToken);
  mask.add(set.refresh_token, kHiddenToken);
  if (set.cache_key) mask.add(*set.cache_key, kHiddenSecret);
}

void add_login(SecretMask& mask, const std::string& login) {
  mask.add(login, login.find('@') == std::string::npos ? kHiddenSecret : kHiddenMail);
}

// A key kept as base64 text shows as that text or in another encoding of
// its bytes.
void add_key_text(SecretMask& mask, const std::string& text) {
  mask.add(text, kHiddenSecret);
  if (auto bytes = base64_decode_strict(text)) mask.add_bytes(*bytes, kHiddenSecret);
  if (auto bytes = base64url_decode(text)) mask.add_bytes(*bytes, kHiddenSecret);
}

// The password of "scheme://user:password@host…".
void add_address_password(SecretMask& mask, std::string_view address) {
  size_t scheme = address.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t host_end = address.find_first_of("/?#", start);
  std::string_view authority = address.substr(
      start, host_end == std::string_view::npos ? std::string_view::npos : host_end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return;
  size_t colon = authority.find(':');
  if (colon == std::string_view::npos || colon > at) return;
  mask.add(authority.substr(colon + 1, at - colon - 1), kHiddenSecret);
}

asio::awaitable<std::optional<std::string>> stored(SecretStore& store, std::string name) {
  auto value = co_await store.get(std::move(name));
  if (!value) co_return std::nullopt;
  co_return std::move(value).value();
}

}  // namespace

asio::awaitable<SecretMask> held_secrets(Service& service) {
  SecretMask mask;
  std::vector<std::shared_ptr<StorageEntry>> entries;
  {
    auto map = co_await service.storages().read();
    for (const auto& [key, entry] : *map) entries.push_back(entry);
  }
  for (const std::shared_ptr<StorageEntry>& entry : entries) {
    if (auto tokens = co_await entry->client->tokens()) add_tokens(mask, tokens->set);
    if (auto key = entry->client->cache_key()) add_key_text(mask, *key);
    std::optional<api::Me> me = co_await entry->user.get();
    if (me && me->login) add_login(mask, *me->login);
    if (me && me->email) add_login(mask, *me->email);
  }

  std::vector<std::string> names;
  {
    auto settings = co_await service.settings().read();
    for (const auto& storage : settings->storages) names.push_back("tokens:" + storage.key);
    for (const auto& [key, last] : settings->last_login) {
      if (last.user) add_login(mask, *last.user);
    }
    if (settings->proxy.url) add_address_password(mask, *settings->proxy.url);
  }

  SecretStore& store = *service.secrets();
  for (std::string& name : names) {
    auto text = co_await stored(store, std::move(name));
    api::StoredTokens tokens;
    json::Error error;
    if (text && api::read_stored_tokens(*text, tokens, error)) add_tokens(mask, tokens.set);
  }
  const std::string_view keys[] = {cache::kLocalKeyEntry, cache::kWrappedKeyEntry,
                                   cache::kGraceEntry};
  for (std::string_view name : keys) {
    if (auto text = co_await stored(store, std::string(name))) add_key_text(mask, *text);
  }
  for (std::string_view name : {drive::kWebdavPasswordSecret, std::string_view("proxy-password")}) {
    if (auto text = co_await stored(store, std::string(name))) mask.add(*text, kHiddenSecret);
  }
  mask.add_bytes(store.sealing_key(), kHiddenSecret);

  {
    auto slot = co_await service.drive().slot().lock();
    if (*slot) mask.add((*slot)->password(), kHiddenSecret);
  }
  co_return mask;
}

}  // namespace bm::diagnostics
