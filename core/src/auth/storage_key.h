#pragma once

// The key that names a storage everywhere: settings.json, the token secret,
// the per-storage files and every command's storage_key.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::auth {

// The host of an absolute address with a host, else the whole text; every
// character that is not an ASCII letter or digit becomes one "-"; with a
// tenant (an empty one too), "-" and the tenant made the same way; ASCII
// letters in lower case. Different servers can give one key (the port is
// dropped, "a.b" and "a-b" meet): use distinct_storage_key where a key is
// handed out.
std::string storage_key_for(std::string_view server, const std::optional<std::string>& tenant);

// `base` when no key in `taken` equals it, else the first of "base-2",
// "base-3", ... that is free.
std::string distinct_storage_key(const std::string& base, const std::vector<std::string>& taken);

}  // namespace bm::auth
