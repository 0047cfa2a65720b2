#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::semver {

// A semantic version: major.minor.patch, an optional pre-release after "-"
// and optional build metadata after "+", each a list of dot-separated
// identifiers.
struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;
};

// Strict reading: numbers without leading zeros, identifiers of ASCII letters,
// digits and "-", none empty, numeric pre-release identifiers without leading
// zeros; nothing else around the text.
std::optional<Version> parse(std::string_view text);

// Semantic-version order: major, minor and patch as numbers, then the
// pre-release (a version without one ranks above any with one), then the
// build metadata (none ranks below any).
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace bm::semver
