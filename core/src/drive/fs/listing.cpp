#include "drive/fs/listing.h"

#include <algorithm>

#include "drive/fs/names.h"

namespace bm::drive {

Listing::Listing(std::vector<api::Node> nodes) : nodes_(std::move(nodes)) {
  first_by_nfc_.reserve(nodes_.size());
  for (size_t i = 0; i < nodes_.size(); ++i) first_by_nfc_.try_emplace(nfc(nodes_[i].name), i);
}

const api::Node* Listing::find(std::string_view component) const {
  RequestedKeys keys = requested_keys(component);
  size_t best = nodes_.size();
  if (auto it = first_by_nfc_.find(keys.plain); it != first_by_nfc_.end()) best = it->second;
  if (keys.decoded) {
    if (auto it = first_by_nfc_.find(*keys.decoded); it != first_by_nfc_.end()) {
      best = std::min(best, it->second);
    }
  }
  return best < nodes_.size() ? &nodes_[best] : nullptr;
}

}  // namespace bm::drive
