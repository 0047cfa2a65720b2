/*
 * Drives whole sync passes between a temporary local folder and a test server, and judges them by
 * the returned counters, the files on both sides and the state the engine keeps. The usual path is
 * to seed files through SyncWorld, run a pass so the pair has a recorded common state, change one
 * or both sides, and run another pass. Without that first pass a missing file would not count as a
 * deletion, nor a changed one as an edit. Pauses and confirmations live in the engine between
 * passes, so the order of interrupt, confirm_resume and sync_once is part of what is tested.
 * Server scripts have to be set before the pass they should affect.
 */
#include "sync/pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/support/live_client.h"
#include "core/support/sync_fixture.h"
#include "db/sqlite.h"
#include "policy/policy_store.h"
#include "sync/reconcile.h"

namespace bm::sync {
namespace {

namespace fs = std::filesystem;
using test::SyncWorld;

using test::joined;

// A world that stops a pass deleting 3 files or more, with `files` files
// f0, f1, ... written on the device.
void hold_mass_deletes(SyncWorld& w, int files) {
  // The limit itself still passes: 3 deletions in one pass run, and the fourth makes the pass
  // stop.
  api::Policy p;
  p.mass_delete_threshold = 3;
  w.policy()->set(p);
  // The files are written but not yet synced, so a caller has to run a pass before its deletions
  // can count.
  for (int i = 0; i < files; ++i) w.write_local("f" + std::to_string(i), "x");
}

TEST(SyncPass, FirstPassBringsBothSidesTogether) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_local("local.txt", "from the phone");
  w.write_local("docs/deep/note.md", "deep");
  w.write_remote("server.txt", "from the server");
  w.write_remote("shared/a.txt", "a");
  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(s.uploaded, 2u);
  EXPECT_EQ(s.downloaded, 2u);
  // Two folders go up (docs and docs/deep) and one comes down (shared), all in the same counter.
  EXPECT_EQ(s.folders_created, 3u);
  EXPECT_TRUE(w.sides_agree());
  auto again = w.sync_once();
  // A pass over two sides that already agree must do no work at all, so its stats equal a default
  // value.
  EXPECT_EQ(again, PassStats{});
  auto snap = w.engine()->snapshot();
  EXPECT_EQ(snap.cycles, 2u);
  EXPECT_EQ(snap.uploaded_total, 2u);
  // Folders have rows too: 4 files and 3 folders make 7.
  EXPECT_EQ(snap.files_tracked, 7u);
  EXPECT_TRUE(snap.last_cycle_at.has_value());
}

TEST(SyncPass, EditsAndDeletionsFlowBothWays) {
  SyncWorld w;
  ASSERT_WORLD(w);
  for (auto p : {"a.txt", "b.txt", "c.txt", "d.txt"}) w.write_local(p, p);
  w.sync_once();
  // The new text also differs in length, so the edit shows in the file's size even if both writes
  // get the same timestamp.
  w.write_local("a.txt", "edited on the phone, longer");
  w.write_remote("b.txt", "edited on the server");
  std::filesystem::remove(w.local_root() / "c.txt");
  w.delete_remote("d.txt");
  // One pass meets all four cases at once: a.txt goes up, b.txt comes down, c.txt is deleted on
  // the server and d.txt on the phone. A change taken for the wrong side would move a count from
  // one field to another.
  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(s.uploaded, 1u);
  EXPECT_EQ(s.downloaded, 1u);
  EXPECT_EQ(s.deleted_remote, 1u);
  EXPECT_EQ(s.deleted_local, 1u);
  EXPECT_TRUE(w.sides_agree());
  EXPECT_EQ(w.read_local("b.txt"), "edited on the server");
}

TEST(SyncPass, ServerMovesOfAFileAndAFolderMoveLocally) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_remote("f.txt", "file");
  w.write_remote("dir/inner/x.txt", "x");
  // Records which server node stands behind each local path; without it the new names below would
  // look like new files.
  w.sync_once();
  w.move_remote("f.txt", "moved.txt");
  w.move_remote("dir", "renamed");
  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  // Zero downloads shows the local items were renamed in place, not fetched again under their new
  // names.
  EXPECT_EQ(s.downloaded, 0u);
  EXPECT_EQ(s.moved_local, 4u);  // the file, the folder and the two items below it
  EXPECT_EQ(s.deleted_local + s.deleted_remote, 0u);
  EXPECT_TRUE(w.sides_agree());
  EXPECT_EQ(w.read_local("renamed/inner/x.txt"), "x");
}

TEST(SyncPass, LocalMoveWithTheSameContentMovesOnTheServer) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_local("a.txt", "content");
  w.sync_once();
  // Kept to tell a real move from a deletion followed by an upload, which would leave the same
  // content under another node id.
  std::string id = w.remote_tree().at("a.txt").id;
  w.local().mkdir("local/sub");
  std::filesystem::rename(w.local_root() / "a.txt", w.local_root() / "sub/b.txt");
  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(s.moved_remote, 1u);
  EXPECT_EQ(s.uploaded, 0u);
  EXPECT_TRUE(w.sides_agree());
  EXPECT_EQ(w.remote_tree().at("sub/b.txt").id, id);
}

TEST(SyncPass, ServerDeletedFolderKeepsFilesThePairNeverHeld) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_remote("d/a.txt", "a");
  w.sync_once();
  // The server drops the folder while the phone adds a file the server has not seen. Carrying the
  // deletion through blindly would destroy the sole copy of mine.txt.
  w.delete_remote("d");
  w.write_local("d/mine.txt", "mine");
  auto s = w.sync_once();
  EXPECT_TRUE(w.local_exists("d/mine.txt"));
  // The new file's upload found no server folder; the folder stays, and the
  // journal says why.
  ASSERT_FALSE(s.errors.empty());
  EXPECT_NE(
      joined(s.errors).find("d: папка удалена на сервере, но содержит ваши файлы, оставлена\n"),
      std::string::npos)
      << joined(s.errors);
  // The deletion has been dealt with by now, so this pass puts the folder back on the server with
  // the user's file in it.
  auto s2 = w.sync_once();
  EXPECT_EQ(joined(s2.errors), "");
  EXPECT_EQ(w.read_remote("d/mine.txt"), "mine");
  EXPECT_TRUE(w.sides_agree());
}

TEST(SyncPass, ServerDeletedFolderWithAnEditedFileKeepsTheFolder) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_remote("d/a.txt", "a");
  w.sync_once();
  w.delete_remote("d");
  w.write_local("d/a.txt", "edited here");
  auto s = w.sync_once();
  // The edited file is uploaded again instead of lost with its folder.
  EXPECT_TRUE(w.local_exists("d/a.txt"));
  // The outcome is checked after a second pass, since the first has to deal with the folder's
  // deletion as well as the edit inside it.
  w.sync_once();
  EXPECT_EQ(w.read_local("d/a.txt"), "edited here");
  EXPECT_EQ(w.read_remote("d/a.txt"), "edited here");
  EXPECT_TRUE(w.sides_agree());
}

TEST(SyncPass, FolderDeletedOnServerKeepsForeignAndEditedFiles) {
  for (bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited file" : "foreign file");
    // In this direction nothing can be sent to the server, so keeping the folder is the one thing
    // that saves the user's file.
    SyncWorld w(SyncDirection::DownloadOnly);
    ASSERT_WORLD(w);
    w.write_remote("d/a.txt", "a");
    w.write_remote("d/b.txt", "b");
    w.sync_once();
    w.delete_remote("d");
    if (edited) {
      w.write_local("d/a.txt", "edited on the phone");
    } else {
      w.write_local("d/new.txt", "never on the server");
    }
    auto s = w.sync_once();
    // The whole text is compared here: with no upload attempted, the kept folder is the single
    // error. The two-way test above has to search for it among others.
    EXPECT_EQ(joined(s.errors), "d: папка удалена на сервере, но содержит ваши файлы, оставлена\n");
    EXPECT_TRUE(w.local_exists("d"));
    if (edited) {
      EXPECT_EQ(w.read_local("d/a.txt"), "edited on the phone");
    } else {
      EXPECT_EQ(w.read_local("d/new.txt"), "never on the server");
    }
  }
}

TEST(SyncPass, EditsOnBothSidesKeepBothVersions) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_local("report.docx", "v1");
  w.write_local("same.txt", "v1");
  w.sync_once();
  w.write_local("report.docx", "phone edit");
  w.write_remote("report.docx", "server edit");
  // Equal edits on both sides are agreement, not a conflict, so of the two files changed twice
  // just report.docx counts below.
  w.write_local("same.txt", "both wrote this");
  w.write_remote("same.txt", "both wrote this");
  auto s = w.sync_once();
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(s.conflicts, 1u);
  // The server's version takes the original name; the phone's version moves to a conflict copy.
  EXPECT_EQ(w.read_local("report.docx"), "server edit");
  auto listing = w.local_listing();
  std::string copy;
  for (const auto& [p, c] : listing) {
    // The copy's name carries the device name and then a part that varies, so it is found by its
    // prefix.
    if (p.starts_with("report.conflict-Test-phone-")) copy = p;
  }
  ASSERT_FALSE(copy.empty());
  // The marker goes before the extension, so the copy still opens as the same kind of document.
  EXPECT_TRUE(copy.ends_with(".docx")) << copy;
  EXPECT_EQ(listing[copy], "phone edit");
  // The copy is uploaded in the same pass, which is why the next one finds nothing to do.
  EXPECT_EQ(w.read_remote(copy), "phone edit");
  EXPECT_TRUE(w.sides_agree());
  EXPECT_EQ(w.sync_once(), PassStats{});
}

TEST(SyncPass, NewFileOnBothSidesWithoutARowIsComparedByContent) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_local("x.txt", "12345");
  // With no row there is no earlier version to compare with, and both texts are 5 bytes long, so
  // size cannot tell them apart. Just reading the content can.
  w.write_remote("x.txt", "abcde");  // same size, other content
  w.write_local("y.txt", "same");
  w.write_remote("y.txt", "same");
  auto s = w.sync_once();
  EXPECT_EQ(s.conflicts, 1u);
  EXPECT_EQ(w.read_local("x.txt"), "abcde");
  EXPECT_TRUE(w.sides_agree());
  size_t copies = 0;
  // Looks for the phone's version by its content, whatever name the copy got; exactly one must
  // exist.
  for (const auto& [p, c] : w.local_listing()) copies += c == "12345" ? 1 : 0;
  EXPECT_EQ(copies, 1u);
}

TEST(SyncPass, FolderMadeOnBothSidesIsAdopted) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.sync_once();
  // The cached tree does not know the server's new folder: the incremental
  // pass asks to create it and adopts the one the server has.
  w.mkdir_remote("n");
  w.local().mkdir("local/n");
  // Passing false asks for an incremental pass, which plans from the cached server tree.
  auto s = w.sync_once(false);
  EXPECT_EQ(joined(s.errors), "");
  // An adopted folder counts as created, although the server already had it.
  EXPECT_EQ(s.folders_created, 1u);
  EXPECT_EQ(w.remote_tree().count("n"), 1u);
  EXPECT_EQ(w.sync_once(), PassStats{});
}

TEST(SyncPass, MassDeleteStopsUntilConfirmedThenOnePassRuns) {
  SyncWorld w;
  ASSERT_WORLD(w);
  // The 8 files are used up in steps: 3 deletions run and leave 5, then 4 more are held until
  // confirmed and leave 1.
  hold_mass_deletes(w, 8);
  w.sync_once();
  for (int i = 0; i < 3; ++i) std::filesystem::remove(w.local_root() / ("f" + std::to_string(i)));
  EXPECT_EQ(w.sync_once().deleted_remote, 3u);  // exactly the threshold runs
  for (int i = 3; i < 7; ++i) std::filesystem::remove(w.local_root() / ("f" + std::to_string(i)));
  const std::string text =
      "За один цикл набралось 4 удалений при пороге 3. Синхронизация остановлена, пока вы не "
      "подтвердите.";
  auto stopped = w.sync_once();
  EXPECT_EQ(stopped.stopped, text);
  EXPECT_EQ(stopped.deleted_remote, 0u);
  EXPECT_EQ(w.engine()->snapshot().paused_reason, text);
  EXPECT_EQ(w.remote_tree().size(), 5u);
  // The stop is stored, so running again without a confirmation gives the same text and gets no
  // further.
  EXPECT_EQ(w.sync_once().stopped, text);
  w.engine()->confirm_resume();
  auto resumed = w.sync_once();
  EXPECT_EQ(resumed.stopped, std::nullopt);
  EXPECT_EQ(resumed.deleted_remote, 4u);
  EXPECT_TRUE(w.sides_agree());
}

TEST(SyncPass, MassDeletePermissionOutlivesAPassThatDidNotCarryOutItsPlan) {
  struct Case {
    const char* name;
    // Cuts the confirmed pass short; gives the text it stopped with.
    std::function<std::string(SyncWorld&)> cut;
  };
  const Case cases[] = {
      {"a pause during the transfer before the deletions",
       [](SyncWorld& w) {
         // The download's answer takes 3 seconds and the pause comes after 0.7, so the pass is cut
         // while new.txt is in transfer. Downloads run before deletions, so none of the confirmed
         // deletions has started.
         w.drive().script(nlohmann::json::parse(
             R"({"path":"/api/client/v1/files/{node_id}/content","pass":true,"delay_ms":3000})"));
         std::thread pause([&w] {
           std::this_thread::sleep_for(std::chrono::milliseconds(700));
           w.engine()->interrupt();
         });
         auto s = w.sync_once();
         pause.join();
         EXPECT_EQ(s.deleted_local, 0u);
         return s.stopped.value_or("");
       }},
      {"a stop before the plan ran",
       [](SyncWorld& w) {
         // An empty folder in place of the root stops the pass before it acts on any plan. The
         // real folder is put back afterwards, so the next pass sees the files again.
         fs::rename(w.local_root(), w.local().at("aside"));
         w.local().mkdir("local");
         auto s = w.sync_once();
         fs::remove_all(w.local_root());
         fs::rename(w.local().at("aside"), w.local_root());
         EXPECT_EQ(s.deleted_local, 0u);
         return s.stopped.value_or("");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncWorld w;
    ASSERT_WORLD(w);
    hold_mass_deletes(w, 5);
    w.sync_once();
    for (int i = 0; i < 5; ++i) w.delete_remote("f" + std::to_string(i));
    // Gives the confirmed pass something to download, which the first case needs in order to be
    // interrupted before the deletions.
    w.write_remote("new.txt", "from the server");
    auto held = w.sync_once();
    ASSERT_TRUE(held.stopped && is_mass_delete_text(*held.stopped));
    w.engine()->confirm_resume();
    // A non-empty text proves the pass was cut short; had it finished, the permission would have
    // been spent and the rest would test nothing.
    EXPECT_FALSE(c.cut(w).empty());
    // Resumed again (after a pause the user resumes): the confirmation
    // given before still lets the deletions through.
    w.engine()->confirm_resume();
    auto resumed = w.sync_once();
    EXPECT_EQ(resumed.stopped, std::nullopt);
    EXPECT_EQ(resumed.deleted_local, 5u);
    EXPECT_TRUE(w.sides_agree());
    // Spent by the pass that ran: the next mass deletion waits again.
    for (int i = 0; i < 4; ++i) w.write_local("g" + std::to_string(i), "y");
    w.sync_once();
    // These deletions go from the phone to the server, while the confirmed ones went the other
    // way; the threshold covers both directions.
    for (int i = 0; i < 4; ++i) fs::remove(w.local_root() / ("g" + std::to_string(i)));
    auto again = w.sync_once();
    EXPECT_TRUE(again.stopped && is_mass_delete_text(*again.stopped));
  }
}

// The counterpart of the test above: once a confirmed deletion has been sent, or the plan no
// longer needs the permission, an interruption must not save it for later deletions.
TEST(SyncPass, MassDeletePermissionIsNotHandedBackOnceItsPlanNoLongerWaitsForIt) {
  struct Case {
    const char* name;
    // Runs the confirmed pass and cuts it short.
    std::function<void(SyncWorld&)> cut;
  };
  auto paused_after = [](SyncWorld& w, const char* script) {
    w.drive().script(nlohmann::json::parse(script));
    std::thread pause([&w] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      w.engine()->interrupt();
    });
    auto s = w.sync_once();
    pause.join();
    // The stop has to come from the pause. A mass deletion text would mean the confirmation had
    // not let the pass through.
    EXPECT_TRUE(s.stopped && !is_mass_delete_text(*s.stopped));
  };
  const Case cases[] = {
      {"the pass sends its first deletion and is paused while the answer is on its way",
       [&](SyncWorld& w) {
         // The server carries out the deletion and delays just its answer, so the pause arrives
         // when f0 is already gone.
         paused_after(
             w,
             R"({"path":"/api/client/v1/nodes/{node_id}","method":"DELETE","pass":true,"delay_ms":3000})");
         EXPECT_EQ(w.remote_tree().count("f0"), 0u);
       }},
      {"the user put the files back; the pass is paused in a transfer",
       [&](SyncWorld& w) {
         // With the files back under their old names there are no deletions left to permit, so the
         // confirmation has nothing to apply to.
         for (int i = 0; i < 5; ++i) w.write_local("f" + std::to_string(i), "back");
         // Fetched before the files are sent again.
         w.write_remote("a.txt", "from the server");
         paused_after(
             w, R"({"path":"/api/client/v1/files/{node_id}/content","pass":true,"delay_ms":3000})");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncWorld w;
    ASSERT_WORLD(w);
    hold_mass_deletes(w, 5);
    // Synced along with the f files so that their removal later counts as a second mass deletion:
    // 4 against a threshold of 3.
    for (int i = 0; i < 4; ++i) w.write_local("g" + std::to_string(i), "y");
    w.sync_once();
    for (int i = 0; i < 5; ++i) fs::remove(w.local_root() / ("f" + std::to_string(i)));
    auto held = w.sync_once();
    ASSERT_TRUE(held.stopped && is_mass_delete_text(*held.stopped));
    w.engine()->confirm_resume();
    c.cut(w);
    // Meanwhile another mass deletion, which the user never confirmed;
    // then the pair is resumed from its pause.
    for (int i = 0; i < 4; ++i) fs::remove(w.local_root() / ("g" + std::to_string(i)));
    // This lifts an ordinary pause. It must not be taken as consent to the g deletions, which the
    // user has not been asked about.
    w.engine()->confirm_resume();
    auto next = w.sync_once();
    EXPECT_TRUE(next.stopped && is_mass_delete_text(*next.stopped));
    EXPECT_EQ(next.deleted_remote, 0u);
    EXPECT_EQ(w.remote_tree().count("g0"), 1u);
  }
}

TEST(SyncPass, GatesStopWithTheirTextsAndChangeNothing) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_local("a.txt", "a");
  w.sync_once();
  // Leaves an upload waiting. If a gate let the pass through, the server would hold 2 items
  // instead of 1.
  w.write_local("b.txt", "b");
  struct Case {
    std::function<void(SyncWorld&)> set;
    std::string text;
  };
  const std::string root = w.local_root().string();
  api::Policy no_sync, no_offline, read_only;
  no_sync.sync_allowed = false;
  no_offline.offline_allowed = false;
  read_only.sync_mode = "download_only";
  Case cases[] = {
      {[&](SyncWorld& x) { x.policy()->set(no_sync); },
       "Политика организации запрещает синхронизацию на этом устройстве"},
      {[&](SyncWorld& x) { x.policy()->set(no_offline); },
       "Политика организации запрещает хранить файлы на этом устройстве"},
      {[&](SyncWorld& x) { x.reopen("пауза"); }, "пауза"},
      {[&](SyncWorld& x) { std::filesystem::rename(x.local_root(), x.local().at("elsewhere")); },
       "Папка " + root + " не найдена: синхронизация ждёт, ничего не удаляется"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.set(w);
    auto s = w.sync_once();
    EXPECT_EQ(s.stopped, c.text);
    EXPECT_EQ(w.remote_tree().size(), 1u);
    // Each gate is undone before the next case, so a stop can come just from the condition its own
    // case sets.
    w.policy()->set(std::nullopt);
    w.reopen();
    if (!std::filesystem::exists(w.local_root())) {
      std::filesystem::rename(w.local().at("elsewhere"), w.local_root());
    }
  }
  // The download-only policy is tried on a pair that can do nothing but send, so no permitted work
  // remains and the pass stops.
  SyncWorld up(SyncDirection::UploadOnly);
  ASSERT_WORLD(up);
  up.policy()->set(read_only);
  EXPECT_EQ(up.sync_once().stopped,
            "Режим «только просмотр»: отправка с устройства сейчас запрещена организацией");
}

TEST(SyncPass, UploadOnlyNeverDeletesServerFilesItDidNotHold) {
  SyncWorld w(SyncDirection::UploadOnly);
  ASSERT_WORLD(w);
  w.write_remote("theirs.txt", "server only");
  w.write_local("mine.txt", "mine");
  auto first = w.sync_once();
  EXPECT_EQ(first.downloaded, 0u);
  EXPECT_FALSE(w.local_exists("theirs.txt"));
  // Repeated passes matter here: a server file that was left undownloaded must not be taken later
  // for one deleted on the phone.
  for (int i = 0; i < 2; ++i) {
    auto s = w.sync_once();
    EXPECT_EQ(s.deleted_remote, 0u);
  }
  EXPECT_EQ(w.read_remote("theirs.txt"), "server only");
  EXPECT_EQ(w.read_remote("mine.txt"), "mine");
}

TEST(SyncPass, NameThatIsNotUtf8IsOnlySkipped) {
  SyncWorld w;
  ASSERT_WORLD(w);
  // The byte 0xFF cannot occur in UTF-8. The hex escape ends at the dot, so the name is "bad",
  // that byte and ".txt"; the message shows U+FFFD in its place.
  w.write_local(std::string("bad\xff.txt"), "x");
  auto s = w.sync_once();
  EXPECT_EQ(s.skipped, std::vector<std::string>{"bad\xEF\xBF\xBD.txt: имя не в UTF-8, пропущено"});
  EXPECT_EQ(joined(s.errors), "");
  EXPECT_EQ(s.uploaded, 0u);
  EXPECT_TRUE(w.remote_tree().empty());
  EXPECT_EQ(w.engine()->snapshot().skipped, s.skipped);
}

TEST(SyncPass, PolicyBlockedNamesAreNotUploaded) {
  SyncWorld w;
  ASSERT_WORLD(w);
  api::Policy p;
  p.upload = api::UploadPolicy{};
  // Matched without regard to case: "EXE" blocks tool.Exe.
  p.upload->forbidden_extensions = {"EXE"};
  p.upload->forbidden_names = {"[secret]*"};
  w.policy()->set(p);
  w.write_local("tool.Exe", "x");
  w.write_local("[secret]*", "x");  // a literal name, not a pattern
  // Read as a glob, [secret]* would match any name starting with one of those letters, this one
  // too. It has to be uploaded, and it is the 1 counted below.
  w.write_local("secretive", "x");
  auto s = w.sync_once();
  // Sorting keeps the check independent of the order in which names were skipped; "[" comes before
  // "t".
  std::sort(s.skipped.begin(), s.skipped.end());
  EXPECT_EQ(s.skipped, (std::vector<std::string>{"[secret]*: загрузка запрещена политикой",
                                                 "tool.Exe: загрузка запрещена политикой"}));
  EXPECT_EQ(s.uploaded, 1u);
}

TEST(SyncPass, EmptiedRootOnAnotherDeviceDeletesNothing) {
  std::error_code ec;
  if (!std::filesystem::is_directory("/dev/shm", ec)) GTEST_SKIP() << "no /dev/shm";
  SyncWorld w;
  ASSERT_WORLD(w);
  // The pair's folder is a link, as a mount point on a card would be.
  auto real = w.local().at("card");
  // The folder moves aside and a link takes its path, so the test can later point the same root at
  // another file system.
  std::filesystem::rename(w.local_root(), real);
  std::filesystem::create_symlink(real, w.local_root());
  w.write_local("photo.jpg", "jpeg");
  w.sync_once();
  std::string templ = "/dev/shm/bmsync-empty-XXXXXX";
  // mkdtemp replaces the X characters in the string itself, so from here on templ holds the real
  // folder name.
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  struct stat a {
  }, b{};
  ::stat(real.c_str(), &a);
  ::stat(templ.c_str(), &b);
  // The test means something just when the two folders are on different devices, as the device
  // number is what sets the new root apart.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "one device";
  // Removes the link and not the folder behind it, so the photo stays on the card.
  std::filesystem::remove(w.local_root());
  std::filesystem::create_symlink(templ, w.local_root());
  auto s = w.sync_once();
  EXPECT_EQ(s.stopped, "Папка " + w.local_root().string() +
                           " пуста и лежит не на прежнем носителе: синхронизация ждёт, ничего не "
                           "удаляется");
  EXPECT_EQ(w.read_remote("photo.jpg"), "jpeg");
  std::filesystem::remove_all(templ);
}

TEST(SyncPass, LinkInsideThePairCarriesNothingOutside) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.local().mkdir("outside");
  w.local().link(w.local().at("outside").string(), "local/out");
  // The server has a real folder at the path where the phone has a link. Following the link would
  // write x.txt outside the pair, so the pass has to report an error instead.
  w.write_remote("out/x.txt", "must not land outside");
  auto s = w.sync_once();
  EXPECT_FALSE(s.errors.empty());
  EXPECT_TRUE(std::filesystem::is_empty(w.local().at("outside")));
}

}  // namespace
}  // namespace bm::sync

namespace bm::sync {
namespace {

// Counts requests for folder listings since the last call. Taking the requests empties the log, so
// a call whose result is dropped resets the count.
size_t listings(SyncWorld& w) {
  size_t n = 0;
  for (const auto& r : w.drive().take_requests()) {
    n += r.method == "GET" && r.target.find("/children") != std::string::npos ? 1 : 0;
  }
  return n;
}

TEST(SyncPass, IncrementalPassUsesTheCacheUntilTheRulesChange) {
  SyncWorld w;
  ASSERT_TRUE(w.ok()) << w.error();
  w.write_remote("d/a.txt", "a");
  w.sync_once();
  listings(w);
  w.write_local("b.txt", "b");
  auto s = w.sync_once(false);
  EXPECT_EQ(s.uploaded, 1u);
  EXPECT_EQ(listings(w), 0u);
  // The rule matches none of the files here; the change of rules alone must make the incremental
  // pass list the server again.
  w.engine()->set_ignore({"nothing"});
  w.sync_once(false);
  EXPECT_GT(listings(w), 0u);
}

// Another connection holds the database's write lock through a pass: every
// upload whose row could not be committed is a failed action, none counts
// as sent, and the next pass records them all without sending any again.
TEST(SyncPass, UploadsWhoseRowsFailToCommitAreFailedAndNotSentAgain) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.sync_once();  // the pair's own facts are stored: the pass below writes only rows
  const std::vector<std::string> files = {"a.txt", "b.txt", "c.txt"};
  for (const auto& f : files) w.write_local(f, "content of " + f);
  auto other = sqlite::Database::open(w.engine()->db().path());
  ASSERT_TRUE(other.ok());
  // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for its first write.
  // Other connections can still read, so the pass can plan but not commit its rows.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE").ok());
  auto held = w.sync_once();
  ASSERT_TRUE(other->exec("ROLLBACK").ok());
  EXPECT_EQ(held.uploaded, 0u);
  ASSERT_EQ(held.errors.size(), files.size()) << joined(held.errors);
  // Errors are matched by index, so they are expected in the order of the file names.
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(held.errors[i].starts_with("Upload(\"" + files[i] + "\")")) << held.errors[i];
    EXPECT_NE(held.errors[i].find("база синхронизации"), std::string::npos) << held.errors[i];
  }
  (void)w.drive().take_requests();

  // The contents reached the server before their rows failed, so this pass finds equal files on
  // both sides and just records them.
  auto again = w.sync_once();
  EXPECT_TRUE(again.errors.empty()) << joined(again.errors);
  EXPECT_EQ(again.uploaded + again.conflicts, 0u);
  for (const auto& r : w.drive().take_requests()) {
    // An upload begins with this request, so its absence proves that no content was sent a second
    // time.
    EXPECT_FALSE(r.method == "POST" && r.target == "/api/client/v1/uploads") << r.target;
  }
  EXPECT_EQ(w.engine()->db().count(), files.size());
  EXPECT_TRUE(w.sides_agree());
}

}  // namespace
}  // namespace bm::sync
