// An overwriting move puts its destination aside under
// ".brimsel-replacing-{uuid}" until the source stands in its place. One left
// there, by a step the server refused or by a process killed between the
// two server calls, is never shown to clients and is settled: given its
// name back when the move had not landed, deleted when it had; at the next
// listing of its folder or at the drive's next start.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "core/support/child_process.h"
#include "core/support/drive_server.h"
#include "core/support/loopback_http.h"
#include "fs/atomic_file.h"
#include "policy/policy_store.h"

namespace bm::drive {
namespace {

using bm::test::run;
using test::Raw;
using test::S;

constexpr const char* kAside = ".brimsel-replacing-";

// The files the server keeps outside its trash in one folder, by name:
// their text.
std::map<std::string, std::string> files_of(bm::test::LiveClient& live, const std::string& folder) {
  std::map<std::string, std::string> out;
  auto all = live.control("GET", "/nodes");
  for (const auto& n : all["nodes"]) {
    if (n["type"] != "file" || n["trashed"].get<bool>()) continue;
    std::string path = n["path"].get<std::string>();
    if (path.starts_with(folder + "/")) out[path.substr(folder.size() + 1)] = n.value("text", "");
  }
  return out;
}

size_t asides_in(const std::map<std::string, std::string>& files) {
  size_t n = 0;
  for (const auto& [name, text] : files) n += name.starts_with(kAside);
  return n;
}

// Polls (up to 10 s) until the folder holds just `want`.
std::map<std::string, std::string> settled_files(bm::test::LiveClient& live,
                                                 const std::string& folder,
                                                 const std::map<std::string, std::string>& want) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 100; ++i) {
    files = files_of(live, folder);
    if (files == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return files;
}

const std::map<std::string, std::string> kNotLanded = {{"new.txt", "new text"},
                                                       {"old.txt", "old text"}};
const std::map<std::string, std::string> kLanded = {{"old.txt", "new text"}};

nlohmann::json two_files_in(std::vector<std::string> folders) {
  nlohmann::json files = nlohmann::json::object();
  for (const auto& f : folders) {
    files[f + "/new.txt"] = "new text";
    files[f + "/old.txt"] = "old text";
  }
  return nlohmann::json{{"folders", folders}, {"files", files}};
}

class LocalDriveReplacing : public test::RawDrive {
 protected:
  nlohmann::json scenario() const override { return two_files_in({"one", "two"}); }
  void script_failure(const std::string& id, const std::string& method) {
    fx_->live().script({{"path", "/api/client/v1/nodes/" + id},
                        {"method", method},
                        {"status", 500},
                        {"body", {{"error", {{"code", "scripted"}, {"message", "сбой"}}}}}});
  }
};

TEST_F(LocalDriveReplacing, ADestinationLeftAsideIsHiddenAndSettledAtTheNextListing) {
  struct Row {
    std::string what, folder;
    bool lands;
    int status;
  } rows[] = {
      // The move fails, and so does giving the destination its name back.
      {"the source's rename and the put-back fail", "one", false, 500},
      // The move lands, and the deletion of the old destination fails.
      {"the deletion of the replaced destination fails", "two", true, 204},
  };
  for (const auto& row : rows) {
    const std::string src = fx_->id(row.folder + "/new.txt");
    const std::string dst = fx_->id(row.folder + "/old.txt");
    const std::string there = S + "/" + row.folder;
    if (row.lands) {
      script_failure(dst, "DELETE");
    } else {
      fx_->live().script(
          {{"path", "/api/client/v1/nodes/" + dst}, {"method", "PATCH"}, {"pass", true}});
      script_failure(src, "PATCH");
      script_failure(dst, "PATCH");
    }
    Raw moved = send("MOVE", there + "/new.txt", dest(there + "/old.txt") + "Overwrite: T\r\n");
    EXPECT_EQ(moved.status, row.status) << row.what;
    auto left = files_of(fx_->live(), "/" + row.folder);
    ASSERT_EQ(asides_in(left), 1u) << row.what << ": left aside";
    const std::string aside =
        left.begin()->first.starts_with(kAside) ? left.begin()->first : left.rbegin()->first;

    // Clients never see it, by listing or by name, and the listing that met
    // it settles it.
    fs_->clear_caches();
    Raw listed = send("PROPFIND", there + "/", "Depth: 1\r\n");
    EXPECT_EQ(listed.status, 207) << row.what;
    EXPECT_EQ(listed.body.find(kAside), std::string::npos) << row.what << "\n" << listed.body;
    EXPECT_EQ(send("GET", there + "/" + aside).status, 404) << row.what;
    auto want = row.lands ? kLanded : kNotLanded;
    EXPECT_EQ(settled_files(fx_->live(), "/" + row.folder, want), want) << row.what;
    EXPECT_EQ(content(there + "/old.txt"), row.lands ? "new text" : "old text") << row.what;
  }
}

TEST_F(LocalDriveReplacing, AMoveWhoseNoteCannotBeWrittenLeavesTheDestinationAlone) {
  // The disk is full: the note of the destination cannot be kept, so the
  // destination is not put aside and the move is refused.
  fail_next_replacements_for_test(1);
  const std::string there = S + "/one";
  EXPECT_EQ(send("MOVE", there + "/new.txt", dest(there + "/old.txt") + "Overwrite: T\r\n").status,
            507);
  EXPECT_EQ(files_of(fx_->live(), "/one"), kNotLanded);
}

// The drive process of the kill test: a drive over the devserver named in
// the environment, its notes in the tmp folder named there, serving until
// it is killed (at most a minute).
TEST(LocalDriveReplacingChild, DISABLED_ServesUntilKilled) {
  const char* server = std::getenv("BM_CHILD_SERVER");
  const char* tokens = std::getenv("BM_CHILD_TOKENS");
  const char* tmp = std::getenv("BM_CHILD_TMP");
  if (!server || !tokens || !tmp) GTEST_SKIP() << "started only by the kill test";
  auto secrets = std::make_shared<bm::test::MemorySecretStore>();
  auto client = std::move(client::ApiClient::create(server, api::Platform::Linux, secrets,
                                                    bm::test::kSecretKey, {}))
                    .value();
  api::StoredTokens stored;
  json::Error error;
  ASSERT_TRUE(json::from_text(tokens, stored.set, error));
  stored.obtained_at = Timestamp::now();
  run(client->load_tokens(stored));
  BmFs fs = BmFs::create(client, nullptr, std::make_shared<PolicyStore>(), tmp);
  bm::test::MemorySecretStore drive_secrets;
  auto started = run(WebdavServer::start(drive_secrets, "Brimsel", fs));
  ASSERT_TRUE(started) << started.error().display();
  std::printf("DRIVE %u %s\n", static_cast<unsigned>((*started)->port()),
              (*started)->password().c_str());
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(LocalDriveReplacingKill, AMoveKilledBetweenItsTwoServerCallsIsSettledAtTheNextStart) {
  struct Row {
    std::string what;
    bool lands;
  } rows[] = {
      {"killed before the source's rename landed", false},
      {"killed after the source's rename landed", true},
  };
  for (const auto& row : rows) {
    test::DriveFsFixture fx(two_files_in({"docs"}));
    ASSERT_TRUE(fx.ok()) << fx.error();
    bm::test::TempDir tmp;
    auto token_answer = bm::test::loopback_http(
        fx.live().server().http_port(), "POST", "/api/client/v1/auth/token",
        R"({"grant_type":"password","client_id":"izrrzbi-nts","login":"user","password":"password"})");
    ASSERT_EQ(token_answer.status, 200);
    // The source's rename is held at the server: the drive is killed while
    // it waits for the answer. Passed on, the server has renamed it by then.
    const std::string src = fx.id("docs/new.txt");
    nlohmann::json held = {
        {"path", "/api/client/v1/nodes/" + src}, {"method", "PATCH"}, {"delay_ms", 5000}};
    if (row.lands) {
      held["pass"] = true;
    } else {
      held["status"] = 503;
      held["body"] = {{"error", {{"code", "scripted"}, {"message", "сбой"}}}};
    }
    fx.live().script(held);
    fx.take_requests();

    bm::test::Child child(
        bm::test::Child::this_test("LocalDriveReplacingChild.DISABLED_ServesUntilKilled",
                                   {"--gtest_also_run_disabled_tests"}),
        {{"BM_CHILD_SERVER", fx.live().server().http_url()},
         {"BM_CHILD_TOKENS", token_answer.body},
         {"BM_CHILD_TMP", tmp.path().string()}});
    std::string line;
    for (int i = 0; i < 50 && !line.starts_with("DRIVE "); ++i) line = child.read_line();
    ASSERT_TRUE(line.starts_with("DRIVE ")) << row.what;
    const uint16_t port = static_cast<uint16_t>(std::stoi(line.substr(6)));
    const std::string password = line.substr(line.find(' ', 6) + 1);
    const std::string user = "brimsel:" + password;
    const std::string request =
        "MOVE /Brimsel" + S + "/docs/new.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nAuthorization: Basic " +
        base64_encode(reinterpret_cast<const uint8_t*>(user.data()), user.size()) +
        "\r\nDestination: http://127.0.0.1:" + std::to_string(port) + "/Brimsel" + S +
        "/docs/old.txt\r\nOverwrite: T\r\nConnection: close\r\n\r\n";
    std::thread mover([port, request] { (void)test::exchange(port, request); });

    // Killed once the server has the source's rename.
    bool held_there = false;
    for (int i = 0; i < 200 && !held_there; ++i) {
      for (const auto& r : fx.take_requests()) {
        held_there = held_there ||
                     (r.method == "PATCH" && r.target.find("/nodes/" + src) != std::string::npos);
      }
      if (!held_there) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(held_there) << row.what;
    int status = child.kill_and_wait(SIGKILL);
    mover.join();
    ASSERT_TRUE(WIFSIGNALED(status)) << row.what;
    auto left = files_of(fx.live(), "/docs");
    ASSERT_EQ(asides_in(left), 1u) << row.what << ": the kill left the destination aside";

    // The drive's next start settles it.
    test::DriveFsFixture::FsOptions options;
    options.tmp_dir = tmp.path();
    bm::test::MemorySecretStore secrets;
    auto again = run(WebdavServer::start(secrets, "Brimsel", fx.fresh_fs(options)));
    ASSERT_TRUE(again) << again.error().display();
    auto want = row.lands ? kLanded : kNotLanded;
    EXPECT_EQ(settled_files(fx.live(), "/docs", want), want) << row.what;
    size_t notes = 0;
    for (int i = 0; i < 50; ++i) {
      notes = 0;
      for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
        notes += e.path().filename().string().starts_with("replacing-");
      }
      if (notes == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(notes, 0u) << row.what << ": a settled destination's note goes";
  }
}

}  // namespace
}  // namespace bm::drive
