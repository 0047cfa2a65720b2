// Passes under the shapes a phone meets: two processes syncing one pair, a
// temporary that is a link, a root replaced by another folder, listings that
// miss items, folders swapped for links while the pass runs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/support/child_process.h"
#include "core/support/live_client.h"
#include "core/support/run.h"
#include "core/support/sync_fixture.h"
#include "runtime/runtime.h"
#include "sync/local_fs.h"
#include "sync/pair_lock.h"
#include "sync/pass.h"
#include "sync/reconcile.h"
#include "sync/root_identity.h"

namespace bm::sync {
namespace {

namespace fs = std::filesystem;
using test::run;
using test::SyncWorld;

using test::joined;

size_t count_named(const std::map<std::string, std::string>& listing, std::string_view part) {
  size_t n = 0;
  for (const auto& [p, c] : listing) n += p.find(part) != std::string::npos ? 1 : 0;
  return n;
}

std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_symlink() || !it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    out[fs::relative(it->path(), root).string()] = std::move(content);
  }
  return out;
}

// One pass whose downloads each wait half a second for their content, with
// `meanwhile` run 200 ms into it: a change made after the plan, before the
// downloaded file takes its place.
PassStats pass_with_change_during_download(SyncWorld& w, const std::function<void()>& meanwhile) {
  w.drive().script(nlohmann::json::parse(
      R"({"path":"/api/client/v1/files/{node_id}/content","pass":true,"delay_ms":500})"));
  std::thread other([&meanwhile] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    meanwhile();
  });
  auto s = w.sync_once();
  other.join();
  return s;
}

// One pass of a pair in a process of its own: the parent's devserver, root
// and database folder come in the environment. Skipped unless started so.
TEST(SyncSafety, PassInAnotherProcess) {
  if (std::getenv("BM_SYNC_CHILD_SERVER") == nullptr) {
    GTEST_SKIP() << "runs only as the child of the two-process test";
  }
  auto engine = test::child_engine();
  ASSERT_TRUE(engine);
  auto stats = run(sync_pass(engine, true));
  ASSERT_TRUE(stats.ok()) << stats.error().display();
  EXPECT_EQ(joined(stats->errors), "");
  EXPECT_EQ(stats->conflicts, 0u);
  EXPECT_EQ(stats->deleted_remote, 0u);
}

boost::asio::awaitable<void> pass_ignoring_result(std::shared_ptr<PairEngine> engine) {
  (void)co_await sync_pass(std::move(engine), true);
}

// A host that returns from main while a pass uploads: started by the test
// below, it leaves with exit() 300 ms into the pass.
TEST(SyncSafety, ExitWhileAPassRuns) {
  if (std::getenv("BM_SYNC_CHILD_SERVER") == nullptr) {
    GTEST_SKIP() << "runs only as the child of the exit test";
  }
  auto engine = test::child_engine();
  ASSERT_TRUE(engine);
  boost::asio::co_spawn(runtime::Runtime::instance().executor(), pass_ignoring_result(engine),
                        boost::asio::detached);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::exit(0);
}

TEST(SyncSafety, ReturnFromMainMidPassEndsCleanly) {
  SyncWorld w;
  ASSERT_WORLD(w);
  for (int i = 0; i < 300; ++i) w.write_local("f" + std::to_string(i) + ".txt", "upload me");
  w.engine().reset();
  std::map<std::string, std::string> env = {{"BM_SYNC_CHILD_SERVER", w.drive().server().http_url()},
                                            {"BM_SYNC_CHILD_ROOT", w.local_root().string()},
                                            {"BM_SYNC_CHILD_REMOTE", w.remote_root_id()},
                                            {"BM_SYNC_CHILD_DB", w.local().at("sync").string()}};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    test::Child child(test::Child::this_test("SyncSafety.ExitWhileAPassRuns"), env, false);
    int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "status") << " "
        << status;
  }
}

TEST(SyncSafety, TwoProcessesOnOnePairWriteEachFileOnce) {
  SyncWorld w;
  ASSERT_WORLD(w);
  std::map<std::string, std::string> want;
  for (int i = 0; i < 30; ++i) {
    std::string p = "small/f" + std::to_string(i) + ".txt";
    want[p] = "small file " + std::to_string(i);
  }
  for (int i = 0; i < 2; ++i) {
    std::string big(8 << 20, static_cast<char>('a' + i));
    for (size_t k = 0; k < big.size(); k += 4096) big[k] = static_cast<char>('0' + (k / 4096) % 10);
    want["big" + std::to_string(i) + ".bin"] = big;
  }
  for (const auto& [p, c] : want) w.write_remote(p, c);
  w.engine().reset();  // the database belongs to the two children

  std::map<std::string, std::string> env = {{"BM_SYNC_CHILD_SERVER", w.drive().server().http_url()},
                                            {"BM_SYNC_CHILD_ROOT", w.local_root().string()},
                                            {"BM_SYNC_CHILD_REMOTE", w.remote_root_id()},
                                            {"BM_SYNC_CHILD_DB", w.local().at("sync").string()}};
  test::Child a(test::Child::this_test("SyncSafety.PassInAnotherProcess"), env, false);
  test::Child b(test::Child::this_test("SyncSafety.PassInAnotherProcess"), env, false);
  int sa = a.wait(), sb = b.wait();
  EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << sa;
  EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << sb;

  auto local = w.local_listing();
  EXPECT_EQ(count_named(local, ".conflict-"), 0u);
  EXPECT_EQ(count_named(local, ".part"), 0u);
  for (const auto& [p, c] : want) {
    SCOPED_TRACE(p);
    ASSERT_TRUE(local.contains(p));
    EXPECT_TRUE(local[p] == c);  // whole, never torn
  }
  w.reopen();
  auto next = w.sync_once();
  EXPECT_EQ(joined(next.errors), "");
  EXPECT_EQ(next.uploaded + next.downloaded + next.deleted_remote + next.deleted_local, 0u);
  EXPECT_TRUE(w.sides_agree());
}

TEST(SyncSafety, PassWaitsWhileAnotherProcessHoldsThePair) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_remote("a.txt", "a");
  auto lock_file = pair_lock_path(w.engine()->db().path());
  // Another process's lock: a lock taken through another open file
  // description conflicts with the pass's one as a second process's would.
  auto held = try_lock_pair(lock_file);
  ASSERT_TRUE(held.ok() && held->has_value());
  std::atomic<bool> done{false};
  std::thread pass([&] {
    w.sync_once();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(done.load());
  EXPECT_FALSE(w.local_exists("a.txt"));
  held->reset();
  pass.join();
  EXPECT_EQ(w.read_local("a.txt"), "a");
}

TEST(SyncSafety, DownloadOverTheServersOwnContentKeepsNoCopy) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_remote("same.txt", "one content");
  // Another writer already put the server's file in place after this pass's
  // plan was made: the same bytes are no conflict.
  auto s = pass_with_change_during_download(w, [&w] { w.write_local("same.txt", "one content"); });
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(s.conflicts, 0u);
  EXPECT_EQ(count_named(w.local_listing(), ".conflict-"), 0u);
  EXPECT_EQ(w.read_local("same.txt"), "one content");
}

TEST(SyncSafety, TemporaryThatIsALinkWritesNothingOutside) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_local("doc.txt", "old");
  w.sync_once();
  std::string content(3000, 'x');
  w.write_remote("new.txt", content);
  w.write_remote("doc.txt", content + "doc");
  w.write_remote("more.txt", content + "more");
  w.local().mkdir("outside");
  w.local().write("outside/victim_existing", "outside bytes");
  auto outside = w.local().at("outside");
  // This process's own temporaries, one of an earlier process, and the
  // plain ".part" name, all links out of the pair.
  w.local().link((outside / "victim_missing").string(), "local/" + own_part_name("new.txt"));
  w.local().link((outside / "victim_existing").string(), "local/" + own_part_name("doc.txt"));
  w.local().link((outside / "victim_other").string(), "local/more.txt.0123456789abcdef.part");
  w.local().link((outside / "victim_plain").string(), "local/new.txt.part");

  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(files_below(outside),
            (std::map<std::string, std::string>{{"victim_existing", "outside bytes"}}));
  for (const char* name : {"new.txt", "doc.txt", "more.txt"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((w.local_root() / name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
  }
  EXPECT_EQ(w.read_local("new.txt"), content);
  EXPECT_EQ(w.read_local("doc.txt"), content + "doc");
  auto next = w.sync_once();
  EXPECT_EQ(next.deleted_remote, 0u);
  EXPECT_EQ(w.read_remote("new.txt"), content);
}

TEST(SyncSafety, LeftoverTemporaryOfAnEarlierProcessIsResumed) {
  SyncWorld w;
  ASSERT_WORLD(w);
  std::string content(100000, 'r');
  w.write_remote("big.bin", content);
  w.sync_once();  // the folder and its row exist
  w.write_remote("big.bin", content + "!");
  // A killed process left the first half of the new version.
  w.local().write("local/big.bin.00000000000000aa.part", (content + "!").substr(0, 50000));
  w.local().write("local/big.bin.00000000000000bb.part", "stale");
  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(w.read_local("big.bin"), content + "!");
  EXPECT_EQ(count_named(w.local_listing(), ".part"), 0u);
}

// A download cut short keeps this process's temporary to resume from; when
// the file then arrives by another way (another writer, or an earlier
// attempt that put it in place without its row), the pass that finds the
// file in agreement takes the temporary away instead of leaving it beside
// the file for good.
TEST(SyncSafety, FileInPlaceBesideAKeptTemporaryLeavesNoTemporary) {
  SyncWorld w;
  ASSERT_WORLD(w);
  std::string content(300000, 'k');
  for (size_t k = 0; k < content.size(); k += 997) content[k] = static_cast<char>('a' + k % 26);
  w.write_remote("d/big.bin", content);
  w.write_local("d/keep.txt", "keeps d a folder");
  const std::string id = w.remote_tree().at("d/big.bin").id;
  w.drive().script({{"path", "/api/client/v1/files/" + id + "/content"},
                    {"pass", true},
                    {"truncate_after", 100000}});
  auto first = w.sync_once();
  EXPECT_EQ(first.errors.size(), 1u) << joined(first.errors);
  ASSERT_TRUE(w.local_exists("d/" + own_part_name("big.bin")));

  w.write_local("d/big.bin", content);
  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(s.downloaded + s.conflicts, 0u);
  EXPECT_EQ(w.read_local("d/big.bin"), content);
  EXPECT_EQ(count_named(w.local_listing(), ".part"), 0u);
  EXPECT_TRUE(w.sides_agree());
}

// The content came whole and checked, and only putting it in place failed:
// here the user's own file appeared meanwhile and cannot be moved aside as
// a conflict copy (a file mounted over its name: renaming it fails with
// EBUSY). Nothing is left to resume from, so no temporary stays behind, and
// the user's file is kept.
TEST(SyncSafety, DownloadThatCannotTakeItsPlaceLeavesNoTemporary) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file over a name needs root";
  SyncWorld w;
  ASSERT_WORLD(w);
  const std::string name = "notes.txt";
  w.write_remote(name, "the server's content");
  w.local().write("mounted.txt", "the user's own");
  bool mounted = false;
  auto s = pass_with_change_during_download(w, [&w, &name, &mounted] {
    w.write_local(name, "the user's own");
    mounted = test::run_shell("mount --bind '" + w.local().at("mounted.txt").string() + "' '" +
                              (w.local_root() / name).string() + "'") == 0;
  });
  if (mounted) (void)test::run_shell("umount '" + (w.local_root() / name).string() + "'");
  if (!mounted) GTEST_SKIP() << "a file could not be mounted over the name (mount --bind)";
  EXPECT_EQ(s.errors.size(), 1u) << joined(s.errors);
  EXPECT_EQ(s.downloaded, 0u);
  EXPECT_EQ(w.read_local(name), "the user's own");
  EXPECT_EQ(count_named(w.local_listing(), ".part"), 0u);
}

// The user edits a file and moves its folder while the server's newer
// version downloads: the download lands in the folder it was started in,
// and the check before it replaces the file looks at that same folder, so
// the edit is kept as a conflict copy rather than overwritten.
TEST(SyncSafety, FolderMovedDuringADownloadKeepsTheEditInIt) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_remote("d/f.txt", "server one");
  ASSERT_EQ(joined(w.sync_once().errors), "");
  w.write_remote("d/f.txt", "server two");
  pass_with_change_during_download(w, [&w] {
    w.write_local("d/f.txt", "the user's edit");
    fs::rename(w.local_root() / "d", w.local_root() / "e");
  });
  auto local = files_below(w.local_root());
  size_t edits = 0;
  for (const auto& [p, c] : local) edits += c == "the user's edit" ? 1 : 0;
  EXPECT_EQ(edits, 1u);
  EXPECT_EQ(count_named(local, ".part"), 0u);
}

// The ways a root is replaced on a phone; mounts cannot be made here, so the
// card's fresh file system is a folder holding what one would.
TEST(SyncSafety, ReplacedRootStopsAndDeletesNothingOnTheServer) {
  enum class Shape { EmptyFolder, LinkToEmptyFolder, FreshCard, OneFile };
  for (Shape shape :
       {Shape::EmptyFolder, Shape::LinkToEmptyFolder, Shape::FreshCard, Shape::OneFile}) {
    SCOPED_TRACE(static_cast<int>(shape));
    SyncWorld w;
    ASSERT_WORLD(w);
    for (int i = 0; i < 50; ++i) {
      w.write_local("d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt", "data");
    }
    ASSERT_EQ(joined(w.sync_once().errors), "");
    const size_t on_server = w.remote_tree().size();
    ASSERT_EQ(on_server, 55u);
    fs::rename(w.local_root(), w.local().at("old-root"));
    switch (shape) {
      case Shape::EmptyFolder:
        w.local().mkdir("local");
        break;
      case Shape::LinkToEmptyFolder:
        w.local().mkdir("elsewhere");
        w.local().link(w.local().at("elsewhere").string(), "local");
        break;
      case Shape::FreshCard:
        w.local().mkdir("local/lost+found");
        break;
      case Shape::OneFile:
        w.write_local("readme.txt", "new card");
        break;
    }
    auto s = w.sync_once();
    ASSERT_TRUE(s.stopped.has_value());
    EXPECT_NE(s.stopped->find("Папка " + w.local_root().string() + " заменена"), std::string::npos)
        << *s.stopped;
    EXPECT_EQ(w.remote_tree().size(), on_server);
    EXPECT_EQ(s.deleted_remote + s.uploaded, 0u);
  }
}

TEST(SyncSafety, RecordedNewRootIsAcceptedAsARelocation) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_local("a.txt", "a");
  w.sync_once();
  // The folder's content moved to a new folder at the same path, as a copy
  // to a new card would.
  fs::rename(w.local_root(), w.local().at("old-root"));
  w.write_local("a.txt", "a");
  ASSERT_TRUE(w.sync_once().stopped.has_value());
  // What relocating the pair to the folder records.
  ASSERT_TRUE(record_root_identity(w.engine()->db(), w.local_root()).ok());
  ASSERT_TRUE(w.engine()->db().set_state(kStateRelocated, "1").ok());
  auto s = w.sync_once();
  EXPECT_FALSE(s.stopped.has_value()) << *s.stopped;
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_TRUE(w.sides_agree());
}

TEST(SyncSafety, ListingShorterThanItsCountDeletesNothingBelow) {
  SyncWorld w;
  ASSERT_WORLD(w);
  for (int i = 0; i < 20; ++i) w.write_local("d1/f" + std::to_string(i) + ".txt", "d1 file");
  w.write_local("top.txt", "top");
  w.sync_once();
  const std::string d1 = w.remote_tree().at("d1").id;
  // The folder's listing answers an empty page while its parent counts 20.
  for (const char* body : {R"({})", R"({"items":[],"next_cursor":null})"}) {
    SCOPED_TRACE(body);
    nlohmann::json script = {{"path", "/api/client/v1/nodes/" + d1 + "/children"},
                             {"body", nlohmann::json::parse(body)}};
    w.drive().script(script);
    auto s = w.sync_once();
    EXPECT_EQ(s.deleted_local, 0u);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(w.local_exists("d1/f" + std::to_string(i) + ".txt"));
  }
  auto s = w.sync_once();
  EXPECT_EQ(s.downloaded, 0u);
  EXPECT_TRUE(w.sides_agree());
}

TEST(SyncSafety, DeletionsHeldBackByAnIncompleteListingAreNamedOnceAFolder) {
  SyncWorld w;
  ASSERT_WORLD(w);
  for (const char* p : {"d/a.txt", "d/b.txt", "d/e/c.txt", "top.txt"}) w.write_local(p, "x");
  w.sync_once();
  // The server counts two items in "d" that the user cannot see.
  const std::string d = w.remote_tree().at("d").id;
  w.drive().control("POST", "/hidden", {{"node_id", d}, {"count", 2}});
  for (const char* p : {"d/a.txt", "d/e/c.txt", "top.txt"}) w.delete_remote(p);
  const std::vector<std::string> held{
      "d: сервер перечислил папку не полностью, удаления в ней отложены"};
  for (uint32_t deleted : {1u, 0u}) {
    auto s = w.sync_once();
    EXPECT_EQ(joined(s.errors), "");
    EXPECT_EQ(s.skipped, held);
    EXPECT_EQ(s.deleted_local, deleted);
    EXPECT_TRUE(w.local_exists("d/a.txt"));
    EXPECT_TRUE(w.local_exists("d/e/c.txt"));
    EXPECT_EQ(w.engine()->snapshot().skipped, held);
  }
  EXPECT_FALSE(w.local_exists("top.txt"));
  // Listed whole again: the deletions go and nothing is held back.
  w.drive().control("POST", "/hidden", {{"node_id", d}, {"count", 0}});
  auto s = w.sync_once();
  EXPECT_EQ(s.skipped, std::vector<std::string>{});
  EXPECT_EQ(s.deleted_local, 2u);
  EXPECT_TRUE(w.sides_agree());
}

TEST(SyncSafety, ItemMissingFromAListingIsConfirmedBeforeALocalDeletion) {
  SyncWorld w;
  ASSERT_WORLD(w);
  for (int i = 0; i < 5; ++i) w.write_local("f" + std::to_string(i) + ".txt", "kept");
  w.write_local("gone.txt", "deleted on the server");
  w.sync_once();
  w.delete_remote("gone.txt");
  // The root's listing lost its items (a page that came back without its
  // continuation); the root has no count to hold it against.
  w.drive().script({{"path", "/api/client/v1/nodes/" + w.remote_root_id() + "/children"},
                    {"body", nlohmann::json::parse(R"({"items":[],"next_cursor":null})")}});
  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w.read_local("f" + std::to_string(i) + ".txt"), "kept");
  // The one the server really deleted goes.
  EXPECT_FALSE(w.local_exists("gone.txt"));
  EXPECT_EQ(s.deleted_local, 1u);
  auto next = w.sync_once();
  EXPECT_EQ(next.downloaded, 0u);
  EXPECT_TRUE(w.sides_agree());
}

// Swaps a folder of the pair for a link to an outside folder of the same
// name, and back, as fast as it can until told to stop.
class Swapper {
 public:
  Swapper(fs::path inside, fs::path outside) : inside_(std::move(inside)), outside_(outside) {
    aside_ = inside_;
    aside_ += ".aside";
    thread_ = std::thread([this] { loop(); });
  }
  ~Swapper() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
  }

 private:
  void loop() {
    while (!stop_) {
      if (::rename(inside_.c_str(), aside_.c_str()) == 0) {
        (void)::symlink(outside_.c_str(), inside_.c_str());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        ::unlink(inside_.c_str());
        ::rename(aside_.c_str(), inside_.c_str());
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  fs::path inside_, aside_, outside_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(SyncSafety, FolderSwappedForALinkMidPassCarriesNothingAcross) {
  SyncWorld w;
  ASSERT_WORLD(w);
  constexpr int kFiles = 120;
  w.local().mkdir("outside/d");
  w.local().mkdir("outside/u");
  for (int i = 0; i < kFiles; ++i) {
    std::string n = "f" + std::to_string(i) + ".txt";
    w.write_remote("d/" + n, "server " + n);
    w.write_local("u/" + n, "phone " + n);
    w.local().write("outside/u/" + n, "OUTSIDE");
  }
  w.write_local("d/keep.txt", "keeps d a folder");
  auto before = files_below(w.local().at("outside"));
  {
    Swapper d(w.local_root() / "d", w.local().at("outside/d"));
    Swapper u(w.local_root() / "u", w.local().at("outside/u"));
    for (int i = 0; i < 2; ++i) w.sync_once();
  }
  EXPECT_EQ(files_below(w.local().at("outside")), before);
  // A scan that caught a folder swapped out sees its files gone; past the
  // threshold the pair waits for the user, who finds them back and resumes.
  if (auto reason = w.engine()->snapshot().paused_reason) {
    EXPECT_TRUE(sync::is_mass_delete_text(*reason)) << *reason;
    w.engine()->confirm_resume();
  }
  for (int i = 0; i < 3; ++i) w.sync_once();
  auto remote = w.remote_listing();
  for (const auto& [p, c] : remote) EXPECT_EQ(c.find("OUTSIDE"), std::string::npos) << p;
  EXPECT_EQ(files_below(w.local().at("outside")), before);
  EXPECT_TRUE(w.sides_agree());
}

TEST(SyncSafety, AnswerShorterThanTheNodeIsNotTheFile) {
  SyncWorld w;
  ASSERT_WORLD(w);
  std::string content(300000, 'z');
  w.write_remote("big.bin", content);
  w.write_remote("data.bin", "real content");
  const auto tree = w.remote_tree();
  struct Case {
    const char* name;
    const char* node;
    nlohmann::json script;
  };
  std::vector<Case> cases = {
      // 100 bytes with their own matching length and no checksum.
      {"short 200",
       "big.bin",
       {{"status", 200}, {"body", std::string(100, 'z')}, {"headers", {{"ETag", "\"e\""}}}}},
      // An error object where the content was asked for.
      {"json body",
       "data.bin",
       {{"status", 200}, {"body", {{"error", {{"code", "internal"}, {"message", "сбой"}}}}}}},
  };
  for (auto& c : cases) {
    c.script["path"] = "/api/client/v1/files/" + tree.at(c.node).id + "/content";
    w.drive().script(c.script);
  }
  auto first = w.sync_once();
  EXPECT_EQ(first.errors.size(), cases.size()) << joined(first.errors);
  for (const auto& c : cases) EXPECT_FALSE(w.local_exists(c.node)) << c.name;
  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(w.read_local("big.bin"), content);
  EXPECT_EQ(w.read_local("data.bin"), "real content");
}

TEST(SyncSafety, RetiredPairEndsItsPassAtTheNextAction) {
  SyncWorld w;
  ASSERT_WORLD(w);
  for (int i = 0; i < 30; ++i) w.write_remote("f" + std::to_string(i) + ".txt", "x");
  // Every download takes a while, as on a slow line.
  w.drive().script(nlohmann::json::parse(
      R"({"path":"/api/client/v1/files/{node_id}/content","pass":true,"delay_ms":100,"times":30})"));
  std::thread retire([&w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    w.engine()->retire();
  });
  auto s = w.sync_once();
  retire.join();
  EXPECT_EQ(s.stopped, "синхронизация пары остановлена");
  EXPECT_LT(s.downloaded, 20u);
  size_t files = 0;
  for (const auto& [p, c] : w.local_listing()) files += c != "/" ? 1 : 0;
  EXPECT_EQ(files, s.downloaded);
}

TEST(SyncSafety, FileOfAnOldTimeDeletedLocallyIsDeletedOnTheServer) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_local("old.txt", "from 1960");
  w.local().set_mtime("local/old.txt", -315619200);  // 1960-01-01
  w.write_local("new.txt", "today");
  w.sync_once();
  ASSERT_EQ(w.read_remote("old.txt"), "from 1960");
  fs::remove(w.local_root() / "old.txt");
  auto s = w.sync_once();
  EXPECT_EQ(s.downloaded, 0u);
  EXPECT_FALSE(w.local_exists("old.txt"));
  EXPECT_FALSE(w.read_remote("old.txt").has_value());
  EXPECT_TRUE(w.sides_agree());
}

}  // namespace
}  // namespace bm::sync
