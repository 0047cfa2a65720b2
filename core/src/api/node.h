#pragma once

// A file or folder of the drive server, read straight from answer texts in one
// pass; only the pass-through fields (`shortcut`, `team`, `created_by`, ...)
// become generic JSON trees. The core never sends a node to the server: it hands
// nodes to the app layer as the node map (Node::serialize).

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "api/capabilities.h"
#include "api/label.h"
#include "json/enum.h"
#include "json/record.h"
#include "json/time.h"

namespace bm::api {

// Any other text than "file" or "folder" is refused.
enum class NodeType { File, Folder };

// A node owns everything it holds; copying one is a deep copy.
struct Node {
  std::string id;
  NodeType type = NodeType::File;
  std::string name;
  std::optional<std::string> parent_id;
  std::optional<std::string> storage_id;
  std::string etag;
  std::optional<uint64_t> size;
  std::optional<Timestamp> modified_at;
  std::optional<Timestamp> created_at;
  std::optional<std::string> version_id;
  std::optional<std::string> sha256;
  std::optional<std::string> crc32;
  std::optional<std::string> mime;
  std::optional<std::string> owner;
  std::optional<std::string> locked_by;
  std::vector<Label> labels;
  Capabilities can;
  std::optional<std::string> web_url;
  std::optional<bool> favorite;
  std::optional<nlohmann::json> shortcut;
  std::optional<std::vector<nlohmann::json>> recipients;
  std::optional<std::vector<nlohmann::json>> public_links;
  std::optional<nlohmann::json> team;
  std::optional<uint64_t> children_count;
  std::optional<std::string> path;
  std::optional<std::string> owner_name;
  std::optional<uint64_t> versions_count;
  std::optional<nlohmann::json> created_by;
  std::optional<nlohmann::json> modified_by;
  std::vector<nlohmann::json> tags;
  std::optional<nlohmann::json> grif;
  std::optional<uint64_t> comments_count;
  std::optional<uint64_t> views_count;

  bool operator==(const Node&) const = default;

  bool is_folder() const { return type == NodeType::Folder; }

  // The node map: a generic object whose first 18 keys (`id` to `web_url`)
  // are always there, null for what is not set, `labels` as an array and
  // `can` with all eleven flags; the later keys only when set, `tags` only
  // when not empty. As a generic value its keys reach the text sorted.
  nlohmann::json serialize() const;
};

}  // namespace bm::api

template <>
struct bm::json::EnumNames<bm::api::NodeType> {
  using E = bm::api::NodeType;
  static constexpr std::string_view type_name = "NodeType";
  static constexpr std::array<std::pair<std::string_view, E>, 2> values{{
      {"file", E::File},
      {"folder", E::Folder},
  }};
};

// The declaration order is also the array form's order. In the array form
// `parent_id` must be given (null allowed).
template <>
struct bm::json::Record<bm::api::Node> {
  using T = bm::api::Node;
  static constexpr std::string_view type_name = "Node";
  static constexpr auto fields = std::make_tuple(
      required("id", &T::id), required("type", &T::type), required("name", &T::name),
      optional("parent_id", &T::parent_id).in_array().null_when_unset(),
      optional("storage_id", &T::storage_id).null_when_unset(), required("etag", &T::etag),
      optional("size", &T::size).null_when_unset(),
      optional("modified_at", &T::modified_at).null_when_unset(),
      optional("created_at", &T::created_at).null_when_unset(),
      optional("version_id", &T::version_id).null_when_unset(),
      optional("sha256", &T::sha256).null_when_unset(),
      optional("crc32", &T::crc32).null_when_unset(), optional("mime", &T::mime).null_when_unset(),
      optional("owner", &T::owner).null_when_unset(),
      optional("locked_by", &T::locked_by).null_when_unset(), defaulted("labels", &T::labels),
      required("can", &T::can), optional("web_url", &T::web_url).null_when_unset(),
      // From here on written only when set.
      optional("favorite", &T::favorite), optional("shortcut", &T::shortcut),
      optional("recipients", &T::recipients), optional("public_links", &T::public_links),
      optional("team", &T::team), optional("children_count", &T::children_count),
      optional("path", &T::path), optional("owner_name", &T::owner_name),
      optional("versions_count", &T::versions_count), optional("created_by", &T::created_by),
      optional("modified_by", &T::modified_by), defaulted("tags", &T::tags).omit_empty(),
      optional("grif", &T::grif), optional("comments_count", &T::comments_count),
      optional("views_count", &T::views_count));
};
