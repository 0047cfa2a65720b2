#include "client/ops/cursor_chain.h"

namespace bm::client {

Result<std::optional<std::string>> CursorChain::advance(std::optional<std::string> next_cursor) {
  ++pages_;
  if (!next_cursor || next_cursor->empty()) return std::optional<std::string>();
  if (!seen_.insert(*next_cursor).second) {
    return CoreError::contract("сервер повторил курсор листинга: " + *next_cursor);
  }
  if (pages_ >= max_pages_) {
    return CoreError::contract("листинг длиннее " + std::to_string(max_pages_) + " страниц");
  }
  return next_cursor;
}

}  // namespace bm::client
