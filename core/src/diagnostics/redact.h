#pragma once

// Masking the secrets in one line of text before it leaves the device for
// support or diagnostics: sign-in secrets after their key (in any of the
// forms key=value, key: value, "key" : "value", --key value, <key>value</key>,
// English or Russian key words) or after "Bearer" and "Basic", credentials in
// addresses, secret query parameters, the drive server's tokens wherever they
// stand, e-mail addresses, PEM blocks and long random-looking words and
// base64 or hexadecimal runs.

#include <string>
#include <string_view>

#include "diagnostics/secret_mask.h"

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
// Before the cutting into runs, the text of an element named by a secret
// key ("<password>x</password>") and the body of a PEM block go, their tags
// and their BEGIN and END lines staying.
std::string redact_secrets(std::string_view text);

// The same after masking every form of the secrets `known` holds: the
// values the core knows go first, whatever shape they stand in.
std::string redact_secrets(std::string_view text, const SecretMask& known);

// Whether the line starts a PEM block that it does not end ("-----BEGIN
// … KEY-----" last on it), and whether it ends one: the lines between are a
// key's body, each gone whole.
bool opens_pem_block(std::string_view line);
bool closes_pem_block(std::string_view line);

}  // namespace bm::diagnostics
