#pragma once

// Masking the secrets in one line of text before it leaves the device for
// support or diagnostics: sign-in secrets after their key or after "Bearer"
// and "Basic", secret query parameters, the drive server's tokens, e-mail
// addresses and long random-looking words.

#include <string>
#include <string_view>

namespace bm::diagnostics {

// The prefixes the drive server puts in front of its access and its refresh
// tokens.
inline constexpr std::string_view kAccessTokenPrefix = "bmat_";
inline constexpr std::string_view kRefreshTokenPrefix = "bmrt_";

inline constexpr std::string_view kHiddenSecret = "<скрыто>";
inline constexpr std::string_view kHiddenToken = "<токен>";
inline constexpr std::string_view kHiddenMail = "<почта>";

// The line with terminal escape sequences removed and each secret replaced.
// The text is cut into runs of separators (Unicode white space and the
// characters ( ) , ; [ ]), which stay, and words, each copied or replaced
// whole or in part. Bytes that are not UTF-8 become U+FFFD first, so the
// result is always UTF-8. Pure; never fails.
std::string redact_secrets(std::string_view text);

}  // namespace bm::diagnostics
