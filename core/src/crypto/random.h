#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "error/result.h"

namespace bm::crypto {

// Fills `out` from the system's cryptographically secure generator (OpenSSL's
// RAND_bytes). Fails only when the generator cannot be seeded.
Status fill_random(std::span<uint8_t> out);

// Overwrites secret bytes so that they do not linger in freed memory.
void secure_wipe(std::span<uint8_t> bytes);

// A random UUID version 4 in its usual text form: 36 characters, lowercase
// hexadecimal in groups of 8-4-4-4-12 joined by hyphens.
Result<std::string> uuid_v4();

}  // namespace bm::crypto
