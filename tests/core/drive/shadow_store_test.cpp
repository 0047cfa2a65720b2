// The shadow store: which names are junk, the size limits, eviction order,
// and the prefix rules of listing, removal and rename.

#include "drive/fs/shadow_store.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace bm::drive {
namespace {

using Parts = std::vector<std::string>;

// A wall clock that a test moves by hand.
struct ManualWall {
  // Shared with the clocks handed out, so a tick reaches a store that already holds its copy of
  // the clock.
  std::shared_ptr<Timestamp> now = std::make_shared<Timestamp>(Timestamp{1000, 0});
  ShadowStore::WallClock clock() const {
    // The lambda captures this copy of the pointer rather than `this`, so it stays valid even
    // after the ManualWall is gone.
    auto n = now;
    return [n] { return *n; };
  }
  void tick() { now->secs += 1; }
};

// A junk component higher up is enough: "501" below ".Trashes" is junk. Case matters, so
// ".ds_store" is not, and "._" counts with nothing after it while ".~lock" does not.
TEST(LocalDriveJunkNames, Table) {
  struct Row {
    Parts components;
    bool junk;
  } rows[] = {
      {{"._report.txt"}, true},
      {{"docs", ".DS_Store"}, true},
      {{"~$budget.xlsx"}, true},
      {{".~lock.plan.odt#"}, true},
      {{".Trashes", "501"}, true},
      {{".com.apple.timemachine.donotpresent"}, true},
      {{".DocumentRevisions-V100"}, true},
      {{"._"}, true},
      {{"_"}, false},
      {{"~"}, false},
      {{".ds_store"}, false},
      {{".localized"}, false},
      {{"Thumbs.db"}, false},
      {{".~lock"}, false},
      {{".metadata_never_index"}, false},
      {{}, false},
  };
  for (const auto& r : rows) {
    // The message checks for the empty path first, because back() on an empty vector is undefined.
    EXPECT_EQ(is_os_junk_name(r.components), r.junk)
        << (r.components.empty() ? "" : r.components.back());
  }
}

// Nothing is put here: the store answers for both names by itself with a default entry, and only
// when the name is the whole path.
TEST(LocalDriveShadowStore, RootHintFilesAlwaysExistOnlyAtTheRoot) {
  ShadowStore store;
  for (const char* name : {".metadata_never_index", ".ql_disablethumbnails"}) {
    auto entry = store.get({name});
    ASSERT_TRUE(entry) << name;
    EXPECT_EQ(*entry, ShadowEntry{});
    EXPECT_FALSE(store.get({"docs", name}));
  }
}

TEST(LocalDriveShadowStore, TheFourMebibyteBoundary) {
  ShadowStore store;
  store.put({"._a"}, "old");
  // One byte over the limit makes put leave the store as it was, rather than cut the data or drop
  // the older entry.
  store.put({"._a"}, std::string(ShadowStore::kMaxEntryBytes + 1, 'x'));
  ASSERT_TRUE(store.get({"._a"}));
  EXPECT_EQ(store.get({"._a"})->data, "old");  // the older entry stays readable
  store.put({"._a"}, std::string(ShadowStore::kMaxEntryBytes, 'y'));
  EXPECT_EQ(store.get({"._a"})->data.size(), ShadowStore::kMaxEntryBytes);
}

// Eviction with 16 files of 4 MiB, each a second apart, plus `folders`
// folder entries: the put of one more byte evicts the oldest N / 2 + 1 files.
TEST(LocalDriveShadowStore, EvictionTakesTheOldestHalfOfAllEntriesPlusOne) {
  // Folders count towards N but are not evicted themselves. With none, N is 16 and 16 / 2 + 1 = 9
  // files go; with six, N is 22 and 22 / 2 + 1 = 12 go.
  struct Row {
    int folders;
    size_t evicted;
  } rows[] = {{0, 9}, {6, 12}};
  for (const auto& r : rows) {
    ManualWall wall;
    ShadowStore store(wall.clock());
    // Made before the first tick, the folders are older than every file, so their age would not
    // spare them.
    for (int i = 0; i < r.folders; ++i) store.mkdir({"._dir" + std::to_string(i)});
    for (int i = 0; i < 16; ++i) {
      wall.tick();
      // Starting at 100 keeps the names equally long, so key order and age order agree.
      store.put({"._f" + std::to_string(100 + i)}, std::string(ShadowStore::kMaxEntryBytes, 'z'));
    }
    wall.tick();
    store.put({"._new"}, "1");
    for (size_t i = 0; i < 16; ++i) {
      // In the first row files 0 to 8 are gone and 9 to 15 remain. The check covers both sides, so
      // evicting too many fails as well.
      EXPECT_EQ(store.get({"._f" + std::to_string(100 + i)}).has_value(), i >= r.evicted)
          << "folders " << r.folders << " file " << i;
    }
    for (int i = 0; i < r.folders; ++i) EXPECT_TRUE(store.get({"._dir" + std::to_string(i)}));
    EXPECT_EQ(store.get({"._new"})->data, "1");
  }
}

// With equal times the key decides. Nine of the sixteen go, "._k10" to "._k18", although they were
// stored last; eviction by order of insertion would take the other end.
TEST(LocalDriveShadowStore, EqualTimesAreEvictedInKeyOrder) {
  ManualWall wall;
  ShadowStore store(wall.clock());
  // Sixteen files at one time, stored in reverse key order.
  for (int i = 15; i >= 0; --i) {
    store.put({"._k" + std::to_string(10 + i)}, std::string(ShadowStore::kMaxEntryBytes, 'z'));
  }
  // Makes the new entry later than the rest, which keeps it out of the tie.
  wall.tick();
  store.put({"._new"}, "1");
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(store.get({"._k" + std::to_string(10 + i)}).has_value(), i >= 9) << i;
  }
}

// Making a folder over a file neither turns it into a folder nor clears its data.
TEST(LocalDriveShadowStore, MkdirKeepsAnExistingEntry) {
  ShadowStore store;
  store.put({"._x"}, "data");
  store.mkdir({"._x"});
  EXPECT_FALSE(store.get({"._x"})->is_dir);
  EXPECT_EQ(store.get({"._x"})->data, "data");
}

TEST(LocalDriveShadowStore, ListRemoveAndRenameWorkByPathPrefix) {
  ShadowStore store;
  store.mkdir({"a"});
  store.put({"a", "x"}, "1");
  store.mkdir({"a", "sub"});
  store.put({"a", "sub", "deep"}, "2");
  // No folder entry is made for "ab", and put adds none, so the root listing below does not show
  // it.
  store.put({"ab", "x"}, "3");
  store.put({"top"}, "4");

  // Sorts the names, so the checks do not depend on the order in which list returns them.
  auto names = [](std::vector<std::pair<std::string, ShadowEntry>> list) {
    std::vector<std::string> out;
    for (auto& [n, e] : list) out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(store.list({})), (std::vector<std::string>{"a", "top"}));
  // Only direct children are listed: "deep" lies two levels down and is left out.
  EXPECT_EQ(names(store.list({"a"})), (std::vector<std::string>{"sub", "x"}));

  // Taken before the rename, to show that moving an entry keeps its time.
  Timestamp kept = store.get({"a", "x"})->modified;
  store.rename({"a"}, {"b"});
  EXPECT_FALSE(store.get({"a"}));
  EXPECT_FALSE(store.get({"a", "x"}));
  EXPECT_EQ(store.get({"b", "x"})->data, "1");
  EXPECT_EQ(store.get({"b", "x"})->modified, kept);
  EXPECT_EQ(store.get({"b", "sub", "deep"})->data, "2");
  EXPECT_TRUE(store.get({"b"})->is_dir);
  EXPECT_EQ(store.get({"ab", "x"})->data, "3");  // 'ab' is not below 'a'

  store.remove({"b"});
  EXPECT_FALSE(store.get({"b"}));
  EXPECT_FALSE(store.get({"b", "sub", "deep"}));
  EXPECT_TRUE(store.get({"ab", "x"}));
  // Six entries were stored and the rename kept the number. Removing "b" takes four with it,
  // leaving "ab/x" and "top"; the built-in root names are not counted.
  EXPECT_EQ(store.size(), 2u);
}

TEST(LocalDriveShadowStore, RenameReplacesWhatTheTargetHeld) {
  ShadowStore store;
  store.put({"._from"}, "new");
  store.put({"._to"}, "old");
  // The target's old entry does not block the rename: its data is replaced, and the source name is
  // gone afterwards.
  store.rename({"._from"}, {"._to"});
  EXPECT_EQ(store.get({"._to"})->data, "new");
  EXPECT_FALSE(store.get({"._from"}));
}

}  // namespace
}  // namespace bm::drive
