// Entry metadata of server nodes and the derived entity tag, as tables.

#include "drive/fs/meta.h"

#include <gtest/gtest.h>

#include <sstream>

namespace bm::drive {
namespace {

// The id and name are fixed because BmMeta has no field for either; the arguments are what the
// rows vary.
api::Node node(std::string etag, std::optional<uint64_t> size, api::NodeType type,
               std::optional<Timestamp> modified) {
  api::Node n;
  n.id = "n1";
  n.name = "x";
  n.etag = std::move(etag);
  n.size = size;
  n.type = type;
  n.modified_at = modified;
  return n;
}

// Quotes and W/ marks are peeled off in turn until bare text is left: the third row loses its
// outer quotes, then W/, then the inner quotes, giving n1:3. A missing size reads as 0 and a
// missing time as the epoch. An empty server tag stays present and empty, so tag() won't derive
// one in its place.
TEST(LocalDriveNodeMeta, SizeTimeKindAndBareEtag) {
  const Timestamp t = *parse_timestamp("2024-05-01T13:45:00.250Z");
  struct Row {
    api::Node node;
    BmMeta want;
  } rows[] = {
      {node("\"n1:3\"", 42, api::NodeType::File, t), {42, t, false, "n1:3"}},
      {node("W/\"n1:3\"", 42, api::NodeType::File, t), {42, t, false, "n1:3"}},
      {node("\"W/\"n1:3\"\"", 1, api::NodeType::File, t), {1, t, false, "n1:3"}},
      {node("W/W/\"x\"", 1, api::NodeType::File, t), {1, t, false, "x"}},
      {node("n1:3", std::nullopt, api::NodeType::File, std::nullopt), {0, {}, false, "n1:3"}},
      {node("", 7, api::NodeType::Folder, std::nullopt), {7, {}, true, ""}},
  };
  for (const auto& r : rows) EXPECT_EQ(node_meta(r.node), r.want) << r.node.etag;
}

// Without an etag the tag is built from length and time: 4096 bytes is 1000 in hex, and 1 second
// is 1000 ms, or 3e8.
TEST(LocalDriveBmMeta, DerivedTagIsLengthAndMillisecondsInHex) {
  struct Row {
    BmMeta meta;
    std::string want;
  } rows[] = {
      {{0, {}, true, std::nullopt}, "0-0"},
      {{255, {0, 255'000'000}, false, std::nullopt}, "ff-ff"},
      {{4096, {1, 0}, false, std::nullopt}, "1000-3e8"},
      {{10, {-5, 0}, false, std::nullopt}, "a-0"},  // before the epoch counts as 0
      {{10, {1, 0}, false, "given"}, "given"},
      {{10, {1, 0}, false, ""}, ""},  // a present empty tag stays
  };
  for (const auto& r : rows) EXPECT_EQ(r.meta.tag(), r.want);
}

TEST(LocalDriveBmMeta, DebugTextNamesTheFieldsInOrder) {
  std::ostringstream out;
  out << BmMeta{3, {}, false, std::nullopt} << " / " << BmMeta{0, {}, true, "t"};
  EXPECT_EQ(out.str(),
            "BmMeta { len: 3, modified: 1970-01-01T00:00:00+00:00, is_dir: false, etag: None } / "
            "BmMeta { len: 0, modified: 1970-01-01T00:00:00+00:00, is_dir: true, etag: "
            "Some(\"t\") }");
}

// The version id takes the etag's place. A version with no fields set has none, so its tag is
// derived from length 0 and the epoch.
TEST(LocalDriveVersionMeta, SizeCreationAndVersionId) {
  api::Version v;
  v.size = 12;
  v.created_at = Timestamp{100, 0};
  v.version_id = "v-1";
  EXPECT_EQ(version_meta(v), (BmMeta{12, {100, 0}, false, "v-1"}));
  EXPECT_EQ(version_meta(api::Version{}).tag(), "0-0");
}

}  // namespace
}  // namespace bm::drive
