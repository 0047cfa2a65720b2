#pragma once

// The guard of a listing that follows "next_cursor" from page to page. A
// faulty server that hands back a cursor it gave before, or never ends the
// chain, would otherwise keep the listing requesting for ever.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>

#include "error/result.h"

namespace bm::client {

// The most pages one listing follows (at the server's usual 500 items a page,
// fifty million items).
inline constexpr size_t kMaxListingPages = 100000;

class CursorChain {
 public:
  explicit CursorChain(size_t max_pages = kMaxListingPages) : max_pages_(max_pages) {}

  // Takes the "next_cursor" of the page just read and gives the cursor of the
  // next request, or none when the listing is complete (absent or empty).
  // Fails with Contract "сервер повторил курсор листинга: {}" when the cursor
  // was handed out before in this listing, and with Contract "листинг длиннее
  // {} страниц" when another page would pass the bound.
  Result<std::optional<std::string>> advance(std::optional<std::string> next_cursor);

  size_t pages() const { return pages_; }

 private:
  size_t max_pages_;
  size_t pages_ = 0;  // pages read so far
  std::unordered_set<std::string> seen_;
};

}  // namespace bm::client
