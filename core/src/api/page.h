#pragma once

// The cursor page of the list calls: `items`, and `next_cursor` while more
// follow (passed back to get the next page).
//
// Reading: an object whose `items` is the list (absent: empty; null refused)
// and whose `next_cursor` is an optional text (absent or null: the last page);
// other keys are skipped, a repeated `items` or `next_cursor` is "duplicate
// field `items`" / "duplicate field `next_cursor`". The array form takes the
// items, then the cursor. Read a whole answer with json::from_text<Page<T>>.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.h"

namespace bm::api {

template <class T>
struct Page {
  std::vector<T> items;
  std::optional<std::string> next_cursor;

  bool operator==(const Page&) const = default;

  // The page for a command reply, taking it over: `items` as an array of the
  // items' generic forms (for nodes, the node map) in list order, and
  // `next_cursor` as text or null; both keys always present.
  nlohmann::json serialize() && {
    nlohmann::json out = json::to_value(*this);
    items.clear();
    next_cursor.reset();
    return out;
  }
};

}  // namespace bm::api

template <class T>
struct bm::json::Record<bm::api::Page<T>> {
  using P = bm::api::Page<T>;
  static constexpr std::string_view type_name = "Page";
  static constexpr auto fields = std::make_tuple(
      defaulted("items", &P::items), optional("next_cursor", &P::next_cursor).null_when_unset());
};
