#pragma once

#include "drive/fs/fs_error.h"
#include "error/either.h"

namespace bm::drive {

// Either a value or the file-system error kind that the WebDAV handler
// answers with.
template <class T>
class [[nodiscard]] FsResult : public Either<T, FsError> {
 public:
  using Either<T, FsError>::Either;
};

}  // namespace bm::drive
