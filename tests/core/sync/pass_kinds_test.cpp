// Passes over a path that is a file on one side and a folder on the other:
// each way round, with and without an edit on the side that kept its kind.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "core/support/sync_fixture.h"
#include "sync/local_fs.h"
#include "sync/pass.h"

namespace bm::sync {
namespace {

namespace fs = std::filesystem;
using test::joined;
using test::SyncWorld;

// Both sides' listing, conflict copies named "NAME.COPY", or the first
// difference between the sides.
std::map<std::string, std::string> agreed_listing(SyncWorld& w) {
  auto agree = w.sides_agree();
  if (!agree) {
    ADD_FAILURE() << agree.message();
    return {};
  }
  static const std::regex copy(R"(\.conflict-Test-phone-\d{8}-\d{6}(-\d+)?)");
  std::map<std::string, std::string> out;
  for (const auto& [p, c] : w.local_listing()) out[std::regex_replace(p, copy, ".COPY")] = c;
  return out;
}

TEST(SyncKinds, PathThatChangedItsKindConvergesAndKeepsBothVersions) {
  using Listing = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    bool start_as_folder;  // "notes/x.txt" = "x1", else the file "notes" = "v1"
    std::function<void(SyncWorld&)> change;
    Listing want;
  };
  auto to_local_folder = [](SyncWorld& w) {
    fs::remove(w.local_root() / "notes");
    w.write_local("notes/a.txt", "a");
  };
  auto to_local_file = [](SyncWorld& w, const char* content) {
    fs::remove_all(w.local_root() / "notes");
    w.write_local("notes", content);
  };
  const Case cases[] = {
      {"the device turns the file into a folder",
       false,
       to_local_folder,
       {{"notes", "/"}, {"notes/a.txt", "a"}, {"notes.COPY", "v1"}}},
      {"the device turns the file into a folder, another device edits it",
       false,
       [&](SyncWorld& w) {
         to_local_folder(w);
         w.write_remote("notes", "edit");
       },
       {{"notes", "edit"}, {"notes.COPY", "/"}, {"notes.COPY/a.txt", "a"}}},
      {"another device turns the file into a folder",
       false,
       [](SyncWorld& w) {
         w.delete_remote("notes");
         w.write_remote("notes/b.txt", "b");
       },
       {{"notes", "/"}, {"notes/b.txt", "b"}, {"notes.COPY", "v1"}}},
      {"another device turns the file into a folder, the device edits it",
       false,
       [](SyncWorld& w) {
         w.delete_remote("notes");
         w.write_remote("notes/b.txt", "b");
         w.write_local("notes", "phone edit");
       },
       {{"notes", "/"}, {"notes/b.txt", "b"}, {"notes.COPY", "phone edit"}}},
      {"the device turns the folder into a file",
       true,
       [&](SyncWorld& w) { to_local_file(w, "file"); },
       {{"notes", "file"}, {"notes.COPY", "/"}, {"notes.COPY/x.txt", "x1"}}},
      {"the device turns the folder into a file, another device edits a file in it",
       true,
       [&](SyncWorld& w) {
         to_local_file(w, "file");
         w.write_remote("notes/x.txt", "x2");
       },
       {{"notes", "/"}, {"notes/x.txt", "x2"}, {"notes.COPY", "file"}}},
      {"another device turns the folder into a file",
       true,
       [](SyncWorld& w) {
         w.delete_remote("notes");
         w.write_remote("notes", "srv");
       },
       {{"notes", "srv"}, {"notes.COPY", "/"}, {"notes.COPY/x.txt", "x1"}}},
      {"another device turns the folder into a file, the device edits a file in it",
       true,
       [](SyncWorld& w) {
         w.delete_remote("notes");
         w.write_remote("notes", "srv");
         w.write_local("notes/x.txt", "x-phone");
       },
       {{"notes", "srv"}, {"notes.COPY", "/"}, {"notes.COPY/x.txt", "x-phone"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncWorld w;
    ASSERT_WORLD(w);
    if (c.start_as_folder) {
      w.write_local("notes/x.txt", "x1");
    } else {
      w.write_local("notes", "v1");
    }
    w.write_local("other.txt", "stays");
    w.sync_once();
    c.change(w);
    // A pass resolves the path, the next one what lies below it; then
    // nothing is left to do. Nothing is deleted on either side.
    bool settled = false;
    for (int pass = 0; pass < 4 && !settled; ++pass) {
      auto s = w.sync_once();
      EXPECT_EQ(joined(s.errors), "") << "pass " << pass;
      EXPECT_EQ(s.deleted_remote + s.deleted_local, 0u) << "pass " << pass;
      settled = s == PassStats{};
    }
    EXPECT_TRUE(settled);
    Listing want = c.want;
    want["other.txt"] = "stays";
    EXPECT_EQ(agreed_listing(w), want);
  }
}

// The device's item takes the path in two steps: the server's item is
// renamed to a conflict name, then the device's is made or sent. A pass
// that ends between them (killed, say) leaves the server's item under its
// new name while the rows still know it by the old one; the next passes
// finish the work and keep the device's item where the user put it.
TEST(SyncKinds, KindChangeCutAfterTheServerRenameIsFinishedByTheNextPass) {
  using Listing = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    bool start_as_folder;
    Listing want;
  };
  const Case cases[] = {
      {"the device turned the file into a folder",
       false,
       {{"notes", "/"}, {"notes/a.txt", "a"}, {"notes.COPY", "v1"}}},
      {"the device turned the folder into a file",
       true,
       {{"notes", "file"}, {"notes.COPY", "/"}, {"notes.COPY/x.txt", "x1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncWorld w;
    ASSERT_WORLD(w);
    if (c.start_as_folder) {
      w.write_local("notes/x.txt", "x1");
    } else {
      w.write_local("notes", "v1");
    }
    w.write_local("other.txt", "stays");
    w.sync_once();
    if (c.start_as_folder) {
      fs::remove_all(w.local_root() / "notes");
      w.write_local("notes", "file");
    } else {
      fs::remove(w.local_root() / "notes");
      w.write_local("notes/a.txt", "a");
    }
    // What the first step left: the server's item renamed, no row changed.
    w.move_remote("notes", conflict_name("notes", w.engine()->device_label(), Timestamp::now()));
    bool settled = false;
    for (int pass = 0; pass < 4 && !settled; ++pass) {
      auto s = w.sync_once();
      EXPECT_EQ(joined(s.errors), "") << "pass " << pass;
      EXPECT_EQ(s.deleted_remote + s.deleted_local, 0u) << "pass " << pass;
      EXPECT_EQ(s.moved_local, 0u) << "pass " << pass;
      settled = s == PassStats{};
    }
    EXPECT_TRUE(settled);
    Listing want = c.want;
    want["other.txt"] = "stays";
    EXPECT_EQ(agreed_listing(w), want);
  }
}

// The pass that turns a folder into a file first moves on the server a file
// the user took out of that folder; the folder is then renamed aside as it
// is now, without a failure.
TEST(SyncKinds, FolderTurnedIntoAFileAfterAFileWasMovedOutOfItConvergesWithoutAFailure) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_local("notes/x.txt", "x1");
  w.sync_once();
  fs::rename(w.local_root() / "notes/x.txt", w.local_root() / "x.txt");
  fs::remove_all(w.local_root() / "notes");
  w.write_local("notes", "file");
  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(s.moved_remote, 1u);
  EXPECT_EQ(s.conflicts, 1u);
  w.sync_once();
  EXPECT_EQ(agreed_listing(w), (std::map<std::string, std::string>{
                                   {"notes", "file"}, {"notes.COPY", "/"}, {"x.txt", "x1"}}));
}

}  // namespace
}  // namespace bm::sync
