// A pair whose local folder takes names differing only by letter case as
// one (an exFAT card). The tests run on ext4: the pair's name probe is a
// seam that says "case-insensitive".

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/support/exfat_mount.h"
#include "core/support/sync_fixture.h"
#include "sync/name_rules.h"
#include "sync/pass.h"

namespace bm::sync {
namespace {

using test::joined;
using test::SyncWorld;

LocalSeams case_insensitive() {
  return {.probe_names = [](const std::filesystem::path&) {
    return std::optional<NameRules>(NameRules{false, true});
  }};
}

TEST(SyncNames, ServerNamesDifferingOnlyByCaseAreKeptOnceAndTheOthersSkipped) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.engine()->set_local_seams(case_insensitive());
  w.write_remote("Report.txt", "one");
  w.write_remote("REPORT.txt", "two");
  w.write_remote("Data/a.txt", "a");
  w.write_remote("DATA/b.txt", "b");
  const auto before = w.remote_listing();
  const std::vector<std::string> skipped = {
      "Data: на устройстве это то же имя, что DATA (папка не различает регистр букв), пропущено",
      "Report.txt: на устройстве это то же имя, что REPORT.txt (папка не различает регистр "
      "букв), пропущено"};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    auto s = w.sync_once();
    EXPECT_EQ(joined(s.errors), "");
    EXPECT_EQ(s.skipped, skipped);
    EXPECT_EQ(s.conflicts + s.moved_remote + s.deleted_remote + s.uploaded, 0u);
    EXPECT_EQ(w.remote_listing(), before);  // nothing renamed, moved or left behind
    EXPECT_EQ(w.local_listing(), (std::map<std::string, std::string>{
                                     {"DATA", "/"}, {"DATA/b.txt", "b"}, {"REPORT.txt", "two"}}));
  }
}

TEST(SyncNames, ServerCaseOnlyRenameIsCarriedOutLocally) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.engine()->set_local_seams(case_insensitive());
  w.write_remote("notes.txt", "notes");
  ASSERT_EQ(joined(w.sync_once().errors), "");
  w.move_remote("notes.txt", "Notes.txt");
  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(s.moved_local, 1u);
  EXPECT_EQ(w.read_local("Notes.txt"), "notes");
  EXPECT_FALSE(w.local_exists("notes.txt"));
  EXPECT_TRUE(w.sides_agree());
}

// The probe itself, on this folder (ext4 tells case and forms apart), and
// the names a folder that does not would take as one.
TEST(SyncNames, ProbeAndKeys) {
  test::SyncTree t;
  auto found = probe_name_rules(t.root());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, (NameRules{true, true}));
  EXPECT_TRUE(std::filesystem::is_empty(t.root()));  // the test names are gone
  EXPECT_FALSE(probe_name_rules(t.at("missing")).has_value());
  const NameRules card{false, true}, mac{true, false}, both{false, false};
  EXPECT_EQ(name_key("Data/Report.TXT", card), name_key("data/report.txt", card));
  EXPECT_NE(name_key("Report.txt", NameRules{}), name_key("report.txt", NameRules{}));
  EXPECT_EQ(name_key("caf\xC3\xA9", mac), name_key("cafe\xCC\x81", mac));
  EXPECT_NE(name_key("caf\xC3\xA9", card), name_key("cafe\xCC\x81", card));
  EXPECT_EQ(name_key("CAF\xC3\x89", both), name_key("cafe\xCC\x81", both));
}

// The names in the folder itself, as it lists them.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.insert(e.path().filename().string());
  }
  return out;
}

// The same two cases on a real exFAT card image mounted as the pair's
// folder, with no seam: the pair finds out by itself that the card takes
// names differing only by case as one.
TEST(SyncNamesExfat, ServerCaseOnlyRenameIsCarriedOutOnACard) {
  SyncWorld w;
  ASSERT_WORLD(w);
  test::ExfatMount card(w.local_root());
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  auto found = probe_name_rules(w.local_root());
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->case_sensitive) << (card.fuse() ? "exfat-fuse" : "kernel exfat");
  EXPECT_TRUE(names_in(w.local_root()).empty()) << "the probe's names are gone";

  w.write_remote("notes.txt", "notes");
  ASSERT_EQ(joined(w.sync_once().errors), "");
  w.move_remote("notes.txt", "Notes.txt");
  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(s.moved_local, 1u);
  EXPECT_EQ(names_in(w.local_root()), std::set<std::string>{"Notes.txt"});
  EXPECT_EQ(w.read_local("Notes.txt"), "notes");
  EXPECT_TRUE(w.sides_agree());
  auto quiet = w.sync_once();
  EXPECT_EQ(joined(quiet.errors), "");
  EXPECT_EQ(quiet.moved_local + quiet.downloaded + quiet.uploaded + quiet.deleted_remote, 0u);
}

TEST(SyncNamesExfat, ServerNamesDifferingOnlyByCaseAreKeptOnceOnACard) {
  SyncWorld w;
  ASSERT_WORLD(w);
  test::ExfatMount card(w.local_root());
  if (!card.mounted()) GTEST_SKIP() << card.reason();
  w.write_remote("Report.txt", "one");
  w.write_remote("REPORT.txt", "two");
  w.write_remote("Data/a.txt", "a");
  w.write_remote("DATA/b.txt", "b");
  const auto before = w.remote_listing();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    auto s = w.sync_once();
    EXPECT_EQ(joined(s.errors), "");
    EXPECT_EQ(s.skipped.size(), 2u) << joined(s.skipped);
    EXPECT_EQ(s.conflicts + s.moved_remote + s.deleted_remote + s.uploaded, 0u);
    EXPECT_EQ(w.remote_listing(), before);
    EXPECT_EQ(w.local_listing(), (std::map<std::string, std::string>{
                                     {"DATA", "/"}, {"DATA/b.txt", "b"}, {"REPORT.txt", "two"}}));
  }
}

}  // namespace
}  // namespace bm::sync
