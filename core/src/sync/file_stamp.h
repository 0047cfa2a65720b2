#pragma once

// What the pair notes of a local file besides its size: its times as
// nanoseconds, and which file a name led to when it was looked at.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace bm::sync {

// `t` as nanoseconds since the epoch: whole seconds times 10^9 plus the
// nanoseconds, negative before 1970 (a file dated 1960 keeps its date, so a
// change from one old date to another shows). Saturates at the ends of the
// 64-bit range (before 1678, after 2262).
int64_t stamp_ns(const struct timespec& t);

// The file a name leads to: the device and inode it lies on and the last
// change of its inode. Another file put under the name (a rename over it, a
// swap of two names, a copy restored from elsewhere) has another identity
// even where its size and modification time are the same; a write in place
// moves the change time. All zero where not known: rows written by an older
// build, folders, and rows recorded from the server alone.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t ctime_ns = 0;

  bool known() const { return inode != 0; }
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& st);

// Whether both identities are known and name different files (or the same
// file changed since): the content must then decide whether the file is
// still the one recorded.
bool other_file(const FileIdentity& recorded, const FileIdentity& now);

}  // namespace bm::sync
