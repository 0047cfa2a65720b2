#pragma once

// The proof key of an authorization-code sign-in (S256) and its state value.

#include <string>
#include <string_view>

namespace bm::auth {

struct PkcePair {
  std::string verifier;   // 43 base64url characters, no padding
  std::string challenge;  // base64url of SHA-256 over the verifier text
};

// The S256 challenge of a verifier: SHA-256 of its characters, base64url
// without padding.
std::string pkce_challenge(std::string_view verifier);

// A new verifier from 32 secure random bytes, with its challenge.
PkcePair pkce_pair();

// A new state value: 16 secure random bytes in base64url (22 characters).
std::string random_state();

}  // namespace bm::auth
