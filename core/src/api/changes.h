#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/node.h"
#include "json/enum.h"
#include "json/record.h"
#include "json/time.h"

namespace bm::api {

// What happened to a node. Texts the client does not know read as Unknown, so
// a newer server never breaks the feed; Unknown is written as "unknown".
enum class ChangeOp {
  Created,
  Updated,
  Renamed,
  Moved,
  Deleted,
  Restored,
  PermissionsChanged,
  AccessRevoked,
  PolicyChanged,
  Wipe,  // starts the remote wipe
  Unknown,
};

// One entry of a storage's change feed.
struct Change {
  std::string cursor;  // the feed position of this entry
  ChangeOp op = ChangeOp::Unknown;
  std::optional<Node> node;  // the node as it is after the change
  std::optional<std::string> node_id;
  std::optional<std::string> old_parent_id;  // the parent before the change
  std::optional<Timestamp> at;
};

// One page of the change feed. Read from an object (the entries under
// "changes" or under its other name "items", never both) or from an array of
// the four fields in order.
struct ChangesPage {
  std::vector<Change> changes;
  std::string cursor;  // the position to ask from next time
  bool reset = false;  // the server cannot continue from the position it was given
  std::optional<bool> has_more;
};

// The page for the app layer, taken over: all four page keys and all six keys
// of every entry always present (null for what is not set), the node as its
// node map. As a generic value its keys come out in ascending byte order.
nlohmann::json changes_page_to_value(ChangesPage page);

}  // namespace bm::api

template <>
struct bm::json::EnumNames<bm::api::ChangeOp> {
  using E = bm::api::ChangeOp;
  static constexpr std::string_view type_name = "ChangeOp";
  static constexpr std::array<std::pair<std::string_view, E>, 11> values{{
      {"created", E::Created},
      {"updated", E::Updated},
      {"renamed", E::Renamed},
      {"moved", E::Moved},
      {"deleted", E::Deleted},
      {"restored", E::Restored},
      {"permissions_changed", E::PermissionsChanged},
      {"access_revoked", E::AccessRevoked},
      {"policy_changed", E::PolicyChanged},
      {"wipe", E::Wipe},
      {"unknown", E::Unknown},
  }};
  static constexpr E catch_all = E::Unknown;
};

template <>
struct bm::json::Record<bm::api::Change> {
  using T = bm::api::Change;
  static constexpr std::string_view type_name = "Change";
  static constexpr auto fields =
      std::make_tuple(required("cursor", &T::cursor), required("op", &T::op),
                      optional("node", &T::node), optional("node_id", &T::node_id),
                      optional("old_parent_id", &T::old_parent_id), optional("at", &T::at));
};

// The array form and the field list; the object form is read by the codec
// below, which also takes "items" for "changes".
template <>
struct bm::json::Record<bm::api::ChangesPage> {
  using T = bm::api::ChangesPage;
  static constexpr std::string_view type_name = "ChangesPage";
  static constexpr auto fields =
      std::make_tuple(defaulted("changes", &T::changes), required("cursor", &T::cursor),
                      required("reset", &T::reset), optional("has_more", &T::has_more));
};

template <>
struct bm::json::Codec<bm::api::ChangesPage> {
  static bool read(Reader& r, bm::api::ChangesPage& out);
};
