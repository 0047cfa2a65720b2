// The offline favourites commands against the devserver's favourites place.

#include <gtest/gtest.h>

#include "api/policy.h"
#include "client/ops/nodes.h"
#include "cmd_rows.h"
#include "core/support/files.h"
#include "core/support/instance_fixture.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "fs/folders.h"
#include "instance/service.h"
#include "policy/policy_store.h"
#include "settings/data_dir.h"

namespace bm {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::InstanceFixture;
using test::message_reply;
using test::run;

class FavoriteCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // instance and on folder_.
    ASSERT_TRUE(fx_.ok()) << fx_.error();
    client::NewFolder folder{fx_.node_id("/"), "Избранные", std::nullopt};
    auto made = run(client::create_folder(fx_.drive().client(), folder));
    ASSERT_TRUE(made) << made.error().display();
    folder_ = made->id;
  }
  // A new favourite file on the server; its id.
  std::string favourite(const std::string& name, const std::string& content) {
    // The local file is called "f" each time and is overwritten. The node's name comes from the
    // request, so it may hold characters such as the colon in "b:c.txt".
    fs::path src = tmp_.path() / "up";
    fs::create_directories(src);
    test::write_file(src / "f", content);
    Json node = fx_.ok_call({{"cmd", "upload_file"},
                             {"path", (src / "f").string()},
                             {"parent_id", folder_},
                             {"name", name}});
    std::string id = node.value("id", "");
    fx_.ok_call({{"cmd", "favorite_set"}, {"node_id", id}, {"on", true}});
    return id;
  }
  // The copies of the storage with the key "main", which is where they go when a command names no
  // storage_key.
  fs::path copies() { return safe_join(favorites_dir(fx_.data_dir()), "main"); }
  Json sync() { return fx_.ok_call({{"cmd", "offline_favorites_sync"}}); }
  // Replaces the whole policy, not just this one rule. Lifting the ban leaves offline_allowed
  // unset, which the commands take as allowed.
  void forbid(bool forbidden) {
    api::Policy p;
    if (forbidden) p.offline_allowed = false;
    fx_.service()->policy()->set(p);
  }

  InstanceFixture fx_;
  test::TempDir tmp_;
  std::string folder_;
};

TEST_F(FavoriteCommands, TheSwitchAndThePolicyComeFirst) {
  EXPECT_EQ(fx_.ok_call({{"cmd", "offline_favorites_sync"}}), Json({{"on", false}}));
  EXPECT_EQ(fx_.ok_call({{"cmd", "offline_favorites_set"}, {"on", "true"}}), Json({{"on", false}}))
      << "only JSON true switches on";
  forbid(true);
  EXPECT_EQ(fx_.call({{"cmd", "offline_favorites_set"}, {"on", true}}),
            message_reply("Политика организации не разрешает хранить файлы на устройстве"));
  // The refused switch must not be stored, or copies would be kept as soon as the ban is lifted.
  EXPECT_EQ(fx_.settings_file()["offline_favorites"], false);
  forbid(false);
  EXPECT_EQ(fx_.ok_call({{"cmd", "offline_favorites_set"}, {"on", true}}), Json({{"on", true}}));
  EXPECT_EQ(fx_.settings_file()["offline_favorites"], true);

  auto service = fx_.service();
  // Only metered is cleared again below. wifi_only stays on for the rest of the test and holds
  // nothing back by itself.
  service->network().wifi_only = true;
  service->network().metered = true;
  // Drops the requests recorded so far, so that the check below sees only those of sync().
  fx_.take_requests();
  EXPECT_EQ(sync(), Json({{"on", true}, {"waiting_wifi", true}}));
  EXPECT_TRUE(fx_.take_requests().empty()) << "nothing is sent";
  service->network().metered = false;

  // A policy that forbids copies removes every storage's copies.
  fs::create_directories(favorites_dir(fx_.data_dir()) / "other" / "n1");
  // Made by hand under another key, since sync() in these tests fills only "main".
  test::write_file(favorites_dir(fx_.data_dir()) / "other" / "n1" / "a", "x");
  forbid(true);
  EXPECT_EQ(sync(), Json({{"on", true}, {"blocked", true}}));
  EXPECT_FALSE(fs::exists(favorites_dir(fx_.data_dir())));
  EXPECT_EQ(fx_.settings_file()["offline_favorites"], true) << "the setting stays on";
  forbid(false);

  // Switching off removes the copies too.
  favourite("a.txt", "a");
  // A real copy must exist first, or its removal below would prove nothing.
  sync();
  ASSERT_TRUE(fs::exists(copies()));
  // A missing "on" counts as off, just as the text "true" did above.
  EXPECT_EQ(fx_.ok_call({{"cmd", "offline_favorites_set"}}), Json({{"on", false}}));
  EXPECT_FALSE(fs::exists(favorites_dir(fx_.data_dir())));
  EXPECT_EQ(fx_.ok_call({{"cmd", "offline_favorites_set"}}), Json({{"on", false}}))
      << "no folder is no failure";
}

TEST_F(FavoriteCommands, CopiesFollowTheServersFavourites) {
  fx_.ok_call({{"cmd", "offline_favorites_set"}, {"on", true}});
  std::string a = favourite("a.txt", "aaa");
  std::string b = favourite("b:c.txt", "bb");
  // A folder counts and makes nothing; a shortcut may not be kept.
  fx_.ok_call({{"cmd", "favorite_set"}, {"node_id", folder_}, {"on", true}});
  // The shortcut is marked as a favourite of its own, beside the file it points to.
  Json shortcut =
      fx_.ok_call({{"cmd", "shortcut_create"}, {"node_id", a}, {"parent_id", fx_.node_id("/")}});
  fx_.ok_call({{"cmd", "favorite_set"}, {"node_id", shortcut.value("id", "")}, {"on", true}});

  // Four favourites are marked: the two files of 3 and 2 bytes give files 2 and bytes 5, the
  // folder counts under folders and the shortcut under denied.
  Json first = sync();
  EXPECT_EQ(
      first.dump(),
      R"({"bytes":5,"denied":1,"downloaded":2,"errors":[],"files":2,"folders":1,"on":true,"removed":0})");
  EXPECT_EQ(test::read_file(copies() / a / "a.txt"), "aaa");
  EXPECT_EQ(test::read_file(copies() / b / "b_c.txt"), "bb");
  // files and bytes count what is kept, downloaded only what this run fetched, so an unchanged
  // second run gives 0 beside 2 and 5.
  Json again = sync();
  EXPECT_EQ(again["downloaded"], 0);
  EXPECT_EQ(again["files"], 2);
  EXPECT_EQ(again["bytes"], 5);
  EXPECT_EQ(again["removed"], 0);

  // The list gives each copy with its path, in manifest order, keys sorted.
  Json list = fx_.ok_call({{"cmd", "offline_favorites_list"}});
  ASSERT_EQ(list["items"].size(), 2u);
  Json item = list["items"][0];
  EXPECT_EQ(item["path"], (copies() / a / "a.txt").string());
  EXPECT_EQ(item["size"], 3);
  // The whole list is compared, so a key added or dropped fails here.
  std::vector<std::string> keys;
  for (auto it = item.begin(); it != item.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"etag", "id", "mime", "modified_at", "name", "path",
                                            "sha256", "size"}));

  // Renamed on the server: fetched under the new name, the old copy goes.
  fx_.ok_call({{"cmd", "rename_node"}, {"node_id", a}, {"name", "renamed.txt"}});
  // The node keeps its id, so the new file lands in the same folder as the old one.
  Json renamed = sync();
  EXPECT_EQ(renamed["downloaded"], 1);
  EXPECT_EQ(renamed["removed"], 1);
  EXPECT_FALSE(fs::exists(copies() / a / "a.txt"));
  EXPECT_EQ(test::read_file(copies() / a / "renamed.txt"), "aaa");

  // No longer a favourite: the copy and the folder of its id go.
  fx_.ok_call({{"cmd", "favorite_set"}, {"node_id", b}, {"on", false}});
  Json dropped = sync();
  EXPECT_EQ(dropped["removed"], 1);
  EXPECT_FALSE(fs::exists(copies() / b));

  // A deleted copy is not listed; a storage key with no copies lists none.
  fs::remove(copies() / a / "renamed.txt");
  // No sync ran after the file was removed, so the list itself has to notice that the copy is
  // gone. The key with ".." gives an empty list, not an error.
  EXPECT_EQ(fx_.ok_call({{"cmd", "offline_favorites_list"}}), Json({{"items", Json::array()}}));
  EXPECT_EQ(fx_.ok_call({{"cmd", "offline_favorites_list"}, {"storage_key", "../../x"}}),
            Json({{"items", Json::array()}}));
}

TEST_F(FavoriteCommands, TransformedContentAndFailedDownloads) {
  fx_.ok_call({{"cmd", "offline_favorites_set"}, {"on", true}});
  std::string a = favourite("a.txt", "old");
  ASSERT_EQ(sync()["downloaded"], 1);

  // A new version whose download fails: the old copy and its entry stay.
  fs::path src = tmp_.path() / "v2";
  test::write_file(src, "new content");
  // Giving node_id makes this a new version of the same node, not a second file.
  fx_.ok_call(
      {{"cmd", "upload_file"}, {"path", src.string()}, {"parent_id", folder_}, {"node_id", a}});
  fx_.script({{"path", "/api/client/v1/files/{node_id}/content"},
              {"method", "GET"},
              {"status", 500},
              {"body", {{"error", {{"code", "internal"}, {"message", "сбой"}}}}},
              {"times", 3}});
  Json failed = sync();
  // One failed file does not fail the command: sync() still answers ok, names the file in errors
  // and goes on counting the old copy in files.
  ASSERT_EQ(failed["errors"].size(), 1u) << failed.dump();
  EXPECT_TRUE(failed["errors"][0].get<std::string>().starts_with("a.txt: ")) << failed.dump();
  EXPECT_EQ(failed["files"], 1);
  EXPECT_EQ(test::read_file(copies() / a / "a.txt"), "old");
  // Clears whatever is left of the scripted failure, so that the next download reaches the real
  // content.
  fx_.drive().control("DELETE", "/script", Json::object());
  Json retried = sync();
  EXPECT_EQ(retried["downloaded"], 1) << "the old etag was kept, so the next run fetches again";
  EXPECT_EQ(test::read_file(copies() / a / "a.txt"), "new content");

  // Transformed content is never kept.
  fx_.drive().control("POST", "/transform", {{"node_id", a}, {"content", "watermarked"}});
  // A sync with nothing new downloads nothing, so another version is uploaded, with the same
  // bytes, after the transform is in place.
  fx_.ok_call(
      {{"cmd", "upload_file"}, {"path", src.string()}, {"parent_id", folder_}, {"node_id", a}});
  Json transformed = sync();
  // The copy kept until now goes as well, so files drops to 0.
  EXPECT_EQ(transformed["denied"], 1) << transformed.dump();
  EXPECT_EQ(transformed["files"], 0);
  EXPECT_FALSE(fs::exists(copies() / a / "a.txt"));
}

// The manifest is a file anything may have edited: an entry that names a
// path outside its copy's place is never deleted.
TEST_F(FavoriteCommands, AManifestEntryOutsideTheFolderIsNeverDeleted) {
  fx_.ok_call({{"cmd", "offline_favorites_set"}, {"on", true}});
  fs::create_directories(copies());
  test::write_file(fx_.data_dir() / "settings-copy.txt", "keep");
  Json manifest = Json::array();
  // The first entry climbs out of the folder, the second leaves it and comes back, the third is a
  // level deeper than <id>/<name>, and the fourth uses backslashes. Their ids run from n0 to n3
  // and no favourite was marked, so all four are entries whose copies a sync would otherwise clear
  // away.
  for (std::string file : {"../../settings-copy.txt", "../main/x", "a/b/c", "n1\\..\\x"}) {
    manifest.push_back({{"id", "n" + std::to_string(manifest.size())},
                        {"name", "x"},
                        {"etag", "e"},
                        {"file", file}});
  }
  test::write_file(copies() / "manifest.json", manifest.dump());
  Json result = sync();
  EXPECT_EQ(result["removed"], 0);
  EXPECT_EQ(test::read_file(fx_.data_dir() / "settings-copy.txt"), "keep");
}

}  // namespace
}  // namespace bm
