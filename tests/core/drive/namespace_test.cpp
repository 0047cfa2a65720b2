// BmFs's namespace questions against the devserver as one table: metadata
// and listings of the root with its hint files, storages, folders, the
// search and versions folders, ".localized", the shadow store's junk folders
// and placeholders; then the quota by storage kind.

#include <gtest/gtest.h>

#include "client/ops/versions.h"
#include "core/support/client_fixture.h"
#include "core/support/drive_fs.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "drive/fs/bm_fs.h"
#include "drive/fs/names.h"

namespace bm::drive {
namespace {

using bm::test::run;

// The text holds kind, length, seconds and tag. Milliseconds aren't printed, but they show in the
// tag when it is derived. A folder without size, time or etag reads "dir 0 0 0-0".
std::string show(const BmMeta& m) {
  return std::string(m.is_dir ? "dir" : "file") + " " + std::to_string(m.len) + " " +
         std::to_string(m.modified.secs) + " " + m.tag();
}
std::string show(const FsResult<BmMeta>& r) {
  return r ? show(*r) : "error " + std::string(fs_error_name(r.error()));
}
// Entries keep the order read_dir gave them, so the expected texts fix that order too. An empty
// listing gives an empty text, which can't be mistaken for a failure because that starts with
// "error".
std::string show(const FsResult<std::vector<BmDirEntry>>& r) {
  if (!r) return "error " + std::string(fs_error_name(r.error()));
  std::string out;
  for (const auto& e : *r) {
    if (!out.empty()) out += " | ";
    out += e.name + (e.meta.is_dir ? "/" : "");
  }
  return out;
}

// The tests share one fixture and one devserver, while each test takes a fresh BmFs from it, so
// caches and shadow entries don't carry over.
class LocalDriveNamespace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Two storages share a title so that both get their id in the folder name. The report has two
    // versions of different length, and .localized really exists on the server, so hiding it can
    // be told apart from its absence.
    fx_ = new test::DriveFsFixture(
        nlohmann::json{{"storages",
                        {{{"title", "Мои"},
                          {"folders", {"docs", "docs/sub"}},
                          {"files",
                           {{"docs/report.pdf", {{"versions", {"one", "two!"}}}},
                            {"docs/.localized", "l"},
                            {"docs/sub/a.txt", "a"}}}},
                         {{"title", "Общие"}, {"kind", "team"}},
                         {{"title", "Мои"}}}}});
  }
  static void TearDownTestSuite() {
    delete fx_;
    fx_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running against a broken fixture.
    ASSERT_TRUE(fx_->ok()) << fx_->error();
    // Scripted answers from an earlier test would otherwise still replace the server's own.
    fx_->live().control("DELETE", "/script");
    fx_->take_calls();
  }
  static test::DriveFsFixture* fx_;
};

test::DriveFsFixture* LocalDriveNamespace::fx_ = nullptr;

// Each row checks the answer and also whether the server was asked for it. Names that the drive
// settles by itself, such as .DS_Store or the hint files in the root, must cost no request.
TEST_F(LocalDriveNamespace, MetadataAndListingsAsOneTable) {
  const auto& st = fx_->storages();
  const std::string mine = "Мои (" + st[0]["id"].get<std::string>() + ")";
  const std::string other_mine = "Мои (" + st[2]["id"].get<std::string>() + ")";
  const std::string report = fx_->id("docs/report.pdf");
  const std::string a_txt = fx_->id("docs/sub/a.txt");

  BmFs fs = fx_->fresh_fs();
  auto node = run(fs.node(report));
  auto a_node = run(fs.node(a_txt));
  auto versions = run(client::versions(fx_->live().client(), report));
  // The count is checked first because items[0] and items[1] are read below.
  ASSERT_TRUE(node && a_node && versions && versions->items.size() == 2);
  const auto& v2 = versions->items[1];
  const std::string v1_name = version_entry_name(versions->items[0], *node);
  const std::string v2_name = version_entry_name(v2, *node);
  const BmMeta a_meta = node_meta(*a_node);

  // The shadow store's part: a junk folder with a child, a junk file, and a
  // placeholder of a new file beside a server file of the same name.
  fs.shadow().mkdir({mine, "docs", ".Trashes"});
  fs.shadow().put({mine, "docs", ".Trashes", "501"}, "xyz");
  fs.shadow().put({mine, "docs", "._report.pdf"}, "ab");
  fs.shadow().put({mine, "docs", "report.pdf"}, "");
  fs.shadow().put({mine, "docs", "new.txt"}, "");
  // The shadow store stamps its entries itself, so the time is read back to build the expected
  // texts.
  const Timestamp shadow_time = fs.shadow().get({mine, "docs", "new.txt"})->modified;
  // The preparation above made requests; left in the record, they would be charged to the first
  // row, which expects none.
  fx_->take_calls();

  // Listing something that isn't a folder fails in two ways: a server file gives general_failure
  // after a request, a shadow file gives not_found without one. In docs, report.pdf appears twice,
  // first from the server and then as the placeholder. Below .versions files turn into folders
  // that hold their versions, and .localized shows up in listings although asking for its metadata
  // gives not_found.
  struct Row {
    std::string op, path, want;
    bool asks_server;
  } rows[] = {
      {"meta", "/", "dir 0 0 0-0", false},
      {"list", "/",
       mine + "/ | Общие/ | " + other_mine + "/ | .metadata_never_index | .ql_disablethumbnails",
       true},
      {"meta", "/.metadata_never_index", "file 0 0 0-0", false},
      {"meta", "/.ql_disablethumbnails", "file 0 0 0-0", false},
      // One level down the hint file's name goes to the server.
      {"meta", "/" + mine + "/.metadata_never_index", "error not_found", true},
      {"meta", "/" + mine, "dir 0 0 0-0", true},
      {"list", "/" + mine, "docs/", true},
      {"meta", "/" + mine + "/docs/sub/a.txt", show(a_meta), true},
      {"list", "/" + mine + "/docs",
       "sub/ | .localized | report.pdf | .Trashes/ | ._report.pdf | new.txt | report.pdf", true},
      {"meta", "/" + mine + "/docs/.localized", "error not_found", false},
      {"meta", "/" + mine + "/.localized", "error not_found", false},
      // A placeholder answers for its path; a server file under it keeps its listing.
      {"meta", "/" + mine + "/docs/new.txt",
       "file 0 " + std::to_string(shadow_time.secs) + " " + BmMeta::file(0, shadow_time).tag(),
       false},
      {"list", "/" + mine + "/docs/report.pdf", "error general_failure", true},
      {"list", "/" + mine + "/docs/.Trashes", "501", false},
      {"meta", "/" + mine + "/docs/.Trashes", "dir 0 0 0-0", false},
      {"meta", "/" + mine + "/docs/.Trashes/501",
       "file 3 " + std::to_string(shadow_time.secs) + " " + BmMeta::file(3, shadow_time).tag(),
       false},
      {"meta", "/" + mine + "/docs/.DS_Store", "error not_found", false},
      {"list", "/" + mine + "/docs/.DS_Store", "error not_found", false},
      {"list", "/" + mine + "/docs/._report.pdf", "error not_found", false},  // a file
      {"meta", "/" + mine + "/.search", "dir 0 0 0-0", true},
      {"meta", "/" + mine + "/.search/any text", "dir 0 0 0-0", true},
      {"list", "/" + mine + "/.search", "", true},
      {"list", "/" + mine + "/.search/report", "report.pdf", true},
      {"list", "/" + mine + "/.search/report/report.pdf", "error general_failure", true},
      {"list", "/" + mine + "/.versions", "", true},
      {"list", "/" + mine + "/.versions/docs", "sub/ | .localized/ | report.pdf/", true},
      {"list", "/" + mine + "/.versions/docs/report.pdf", v1_name + " | " + v2_name, true},
      {"meta", "/" + mine + "/.versions/docs/report.pdf", "dir 0 0 0-0", true},
      {"meta", "/" + mine + "/.versions/docs/report.pdf/" + v2_name,
       "file " + std::to_string(*v2.size) + " " + std::to_string(v2.created_at->secs) + " " +
           *v2.version_id,
       true},
      {"meta", "/Нет", "error not_found", true},
  };
  for (const auto& r : rows) {
    // Without this, an answer cached by an earlier row could spare a later one its request and
    // make asks_server depend on the order of the rows. The shadow entries must survive it, since
    // later rows read them.
    fs.clear_caches();
    std::string got =
        r.op == "meta" ? show(run(fs.metadata(r.path))) : show(run(fs.read_dir(r.path)));
    EXPECT_EQ(got, r.want) << r.op << " " << r.path;
    // take_calls also empties the record, so the next row starts from zero.
    EXPECT_EQ(!fx_->take_calls().empty(), r.asks_server) << r.op << " " << r.path;
  }
}

// The hint files need no server, but a root listing with those alone would look as if the storages
// were gone, so the whole listing fails.
TEST_F(LocalDriveNamespace, AFailingStorageListFailsTheRootListingWhole) {
  fx_->live().script({{"path", "/api/client/v1/storages"}, {"method", "GET"}, {"status", 503}});
  auto listed = run(fx_->fresh_fs().read_dir("/"));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), FsError::GeneralFailure);
}

// The personal storage wins wherever it stands: in the first row it comes second, and its 20 used
// is reported. With none, the first storage counts whatever its kind, so the second and third rows
// differ in order as well as in result.
TEST_F(LocalDriveNamespace, QuotaOfThePersonalStorageElseTheFirst) {
  auto storage = [](std::string id, std::string kind, nlohmann::json quota) {
    nlohmann::json s = {{"id", id}, {"kind", kind}, {"title", id}, {"root_id", "r-" + id}};
    // A null quota leaves the key out, which tests a storage without any quota rather than one
    // with a null value.
    if (!quota.is_null()) s["quota"] = quota;
    return s;
  };
  nlohmann::json q1 = {{"used", 10}, {"limit", 100}};
  // With no limit given, the result has none; in q3 the missing used amount reads as 0.
  nlohmann::json q2 = {{"used", 20}};
  nlohmann::json q3 = {{"limit", 50}};
  struct Row {
    nlohmann::json items;
    DriveQuota want;
  } rows[] = {
      {{storage("t", "team", q1), storage("p", "personal", q2)}, {20, std::nullopt}},
      {{storage("t", "team", q3), storage("e", "external", q1)}, {0, 50}},
      {{storage("e", "external", q1), storage("t", "team", q3)}, {10, 100}},
      {{storage("p", "personal", nullptr)}, {0, std::nullopt}},
      {nlohmann::json::array(), {0, std::nullopt}},
  };
  for (const auto& r : rows) {
    fx_->live().script(
        {{"path", "/api/client/v1/storages"}, {"method", "GET"}, {"body", {{"items", r.items}}}});
    // A fresh BmFs has no storage list cached from the row before.
    auto got = run(fx_->fresh_fs().get_quota());
    ASSERT_TRUE(got) << r.items.dump();
    EXPECT_EQ(*got, r.want) << r.items.dump();
  }
}

}  // namespace
}  // namespace bm::drive
