#pragma once

// The two tests of a server's API contract version that decide how
// nodes_bulk talks to it: semantic-version precedence, so a pre-release of
// 1.17.0 is below it and build metadata ranks above the plain version. An
// absent or unreadable version answers false.

#include <optional>
#include <string>

namespace bm {

bool version_at_least_1_17(const std::optional<std::string>& version);
bool version_at_least_1_19(const std::optional<std::string>& version);

}  // namespace bm
