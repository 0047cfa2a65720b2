#pragma once

// The text of a pairing QR code: a bare pairing code, an app link
// "brimsel://pair?server=…&code=…" or a web link "https://host/client-pair?code=…".

#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"

namespace bm::auth {

// The four characters that begin every pairing code the server issues.
inline constexpr std::string_view kPairCodePrefix = "bmpc";

struct PairLink {
  std::string code;                   // never empty
  std::optional<std::string> server;  // the server the link names, if any
};

// Reads the text (trimmed first). Failures are Message errors: "пустой код
// подключения", "это не код подключения из QR", "ссылка не разобралась: {}",
// "в ссылке нет кода подключения", "это не ссылка подключения Brimsel".
Result<PairLink> parse_pair_link(std::string_view text);

}  // namespace bm::auth
