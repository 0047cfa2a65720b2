/*
 * Tries numbered conflict names with a rename that refuses to overwrite, until one is free.
 */
#include "sync/conflict_copy.h"

#include <utility>

#include "sync/local_fs.h"

namespace bm::sync {

Result<std::string> keep_as_conflict_copy_in(int dir, const std::string& name, std::string_view rel,
                                             std::string_view label) {
  Timestamp now = Timestamp::now();
  for (unsigned n = 1; n <= kMaxConflictSuffix; ++n) {
    std::string copy = conflict_name(name, label, now, n);
    auto st = rename_noreplace(dir, name, dir, copy);
    if (st) return copy;
    // Error 17 is EEXIST on Linux: the name is taken, so the next number is tried. A different
    // error ends the loop at once.
    if (st.error().text().find("(os error 17)") == std::string::npos) return std::move(st).error();
  }
  return CoreError::io("нет свободного имени для копии " + std::string(rel));
}

}  // namespace bm::sync
