#pragma once

// The guard of a listing that follows "next_cursor" from page to page. A
// faulty server that hands back a cursor it gave before, or never ends the
// chain, would otherwise keep the listing requesting for ever, and one that
// names a new cursor on every page would grow the listing until memory runs
// out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "error/result.h"

namespace bm::client {

// What one listing may gather. The defaults hold a real folder of a million
// entries twice over: 2,097,152 entries, 2 GiB of page bodies (a node reads
// as about 1 KiB), and 100,000 pages (at the server's usual 500 items a page,
// fifty million items, so the entry bound is met first).
struct ListingLimits {
  size_t max_pages = 100000;
  size_t max_entries = 2097152;
  uint64_t max_bytes = uint64_t{2} << 30;
};

// The most pages one listing follows.
inline constexpr size_t kMaxListingPages = ListingLimits{}.max_pages;

class CursorChain {
 public:
  explicit CursorChain(ListingLimits limits = {}) : limits_(limits) {}

  // Takes the page just read (its entries, the bytes of its body, and its
  // "next_cursor") and gives the cursor of the next request, or none when the
  // listing is complete (absent or empty cursor). Fails with Contract:
  // "листинг больше {max_entries} записей" or "листинг больше {max_bytes}
  // байт" when the pages read so far pass a bound; "сервер повторил курсор
  // листинга: {}" when the cursor was handed out before in this listing; and
  // "листинг длиннее {max_pages} страниц" when another page would pass that
  // bound.
  Result<std::optional<std::string>> advance(std::optional<std::string> next_cursor, size_t entries,
                                             uint64_t bytes);

  size_t pages() const { return pages_; }

 private:
  ListingLimits limits_;
  size_t pages_ = 0;    // pages read so far
  size_t entries_ = 0;  // entries of those pages
  uint64_t bytes_ = 0;  // body bytes of those pages
  std::unordered_set<std::string> seen_;
};

}  // namespace bm::client
