#pragma once

// Moving a local item aside under a free conflict name in its own folder, so
// the version under its own name can be replaced without losing it. Blocks.

#include <string>
#include <string_view>

#include "error/result.h"

namespace bm::sync {

// Conflict copies taken in one second get "-2", "-3", ...; past this many the
// action fails rather than loop.
inline constexpr unsigned kMaxConflictSuffix = 1000;

// Moves the item `name` of the open folder `dir` aside under a free conflict
// name in the same folder; gives the copy's name. `rel` names the item in
// errors.
Result<std::string> keep_as_conflict_copy_in(int dir, const std::string& name, std::string_view rel,
                                             std::string_view label);

}  // namespace bm::sync
