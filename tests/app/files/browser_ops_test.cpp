/*
 * Drives a FilesBrowser against a fake core and checks the commands it sends, and then its lists,
 * kept copies and files. A typical test builds a BrowserRig on the shared fake, opens a place,
 * clears the recorded commands so that just the step under test is seen, awaits an operation and
 * reads back what was sent. Replies are scripted by command, or by command and argument as in
 * "list_children|folder_id=r1", and can fail or come late. Reports such as telemetry_event and
 * recent_add may arrive after the operation has returned, so they are waited for by polling.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include "browser/files_browser.h"
#include "browser/node.h"
#include "browser_rig.h"
#include "state/app_state.h"

using brimsel::FilesBrowser;
using brimsel::Json;
using brimsel::Place;
using brimsel::PlaceKind;
using brimsel::Result;
using brimsel::testing::await;
using brimsel::testing::BrowserRig;
using brimsel::testing::FakeCore;
using brimsel::testing::idsOf;
using brimsel::testing::waitUntil;

// Shows the actual value when the check fails. The preprocessor splits arguments at commas inside
// braces, so a literal has to be wrapped as Json({...}) by the caller. The actual expression
// appears twice in the expansion and should have no side effects.
#define JSON_EQ(actual, expected) \
  QVERIFY2(Json(actual) == Json(expected), Json(actual).dump().c_str())

namespace {

// The envelope of a successful reply; fail() below makes its counterpart.
Json ok(Json result) { return {{"ok", true}, {"result", std::move(result)}}; }
// An empty code leaves the key out, so a test can tell a failure with a code, such as not_found,
// from a plain one.
Json fail(const std::string& text, const std::string& code = "") {
  Json out{{"ok", false}, {"error", text}};
  if (!code.empty()) out["code"] = code;
  return out;
}

void touch(const QString& path, const QByteArray& content = "x") {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(content);
}

// Whether an operation succeeded.
template <typename T>
QCoro::Task<bool> succeeded(QCoro::Task<Result<T>> task) {
  // Reduces every result type to a bool, so operations returning a name, a pair or nothing fit in
  // one table. The task is a by-value parameter, so it lives in this coroutine's frame until it
  // has finished.
  Result<T> result = co_await std::move(task);
  co_return result.ok();
}

// Lies one folder deep in connection 7, so the tests see whether the folder part of the path is
// kept when the name changes.
const Json kExtItem = {{"id", "ext:7:docs/a.txt"},
                       {"name", "a.txt"},
                       {"type", "file"},
                       {"external", {{"conn", "7"}, {"path", "docs/a.txt"}}}};

}  // namespace

// Qt Test runs the slots one after another on a single object, so they share fake_, while rigs and
// browsers are made anew inside the tests.
class BrowserOpsTest : public QObject {
  Q_OBJECT

  FakeCore fake_;

  // Leaves the browser in the personal drive, whose folder id is r1. The commands of the loading
  // are cleared at the end, so a list_children seen later means a reload.
  std::unique_ptr<FilesBrowser> atMyDrive(BrowserRig& rig) {
    auto browser = rig.browser();
    await(browser->loadRoot());
    for (const Place& place : browser->places()) {
      if (place.kind == PlaceKind::personal) await(browser->openPlace(place, "Мой диск"));
    }
    rig.fake.clear();
    return browser;
  }

  // Gives a reference and not a copy, so a test that uses a node across several operations keeps
  // its own Json. An unknown id aborts the run, as there is nothing valid to return.
  const Json& item(FilesBrowser& browser, const QString& id) {
    for (const Json& node : *browser.items()) {
      if (brimsel::node::idOf(node) == id) return node;
    }
    qFatal("no item %s", qPrintable(id));
  }

 private slots:
  // Each operation's command with its arguments, and what the model does
  // afterwards: drop the node, reload the listing, or nothing.
  void commandTable() {
    enum After { kDrop, kReload, kNothing };
    // The function takes the browser and the node at call time because both are made anew for each
    // row. Rows that work on a folder or a list of ids ignore the node.
    struct Case {
      const char* name;
      std::function<QCoro::Task<bool>(FilesBrowser&, Json)> run;
      std::string command;
      Json args;
      After after;
    };
    // Renaming and moving share one command and differ in whether name or parent_id is sent. These
    // two and delete also send the etag of the node as listed; copying, restoring and the others
    // do not. A copy reloads just when its target is r1, the folder on show, since a copy
    // elsewhere changes nothing in view.
    const QList<Case> cases = {
        {"createFolder",
         [&](FilesBrowser& b, Json) { return succeeded(b.createFolder("Новая")); },
         "create_folder",
         {{"parent_id", "r1"}, {"name", "Новая"}},
         kReload},
        {"rename",
         [&](FilesBrowser& b, Json n) { return succeeded(b.rename(n, "Итог.pdf")); },
         "rename_node",
         {{"node_id", "n-report"}, {"name", "Итог.pdf"}, {"etag", "\"n-report:1\""}},
         kReload},
        {"moveTo",
         [&](FilesBrowser& b, Json n) { return succeeded(b.moveTo(n, "f-docs")); },
         "rename_node",
         {{"node_id", "n-report"}, {"parent_id", "f-docs"}, {"etag", "\"n-report:1\""}},
         kDrop},
        {"copyTo elsewhere",
         [&](FilesBrowser& b, Json n) { return succeeded(b.copyTo(n, "f-docs")); },
         "copy_node",
         {{"node_id", "n-report"}, {"parent_id", "f-docs"}},
         kNothing},
        {"copyTo the folder shown",
         [&](FilesBrowser& b, Json n) { return succeeded(b.copyTo(n, "r1")); },
         "copy_node",
         {{"node_id", "n-report"}, {"parent_id", "r1"}},
         kReload},
        {"createShortcut",
         [&](FilesBrowser& b, Json n) { return succeeded(b.createShortcut(n, "r1")); },
         "shortcut_create",
         {{"node_id", "n-report"}, {"parent_id", "r1"}},
         kReload},
        {"delete",
         [&](FilesBrowser& b, Json n) { return succeeded(b.remove(n)); },
         "delete_node",
         {{"node_id", "n-report"}, {"etag", "\"n-report:1\""}},
         kDrop},
        {"decline",
         [&](FilesBrowser& b, Json n) { return succeeded(b.decline(n)); },
         "share_decline",
         {{"node_id", "n-report"}},
         kDrop},
        {"restore",
         [&](FilesBrowser& b, Json n) { return succeeded(b.restore(n)); },
         "trash_restore",
         {{"node_id", "n-report"}},
         kDrop},
        {"deleteForever",
         [&](FilesBrowser& b, Json n) { return succeeded(b.deleteForever(n)); },
         "trash_delete",
         {{"node_id", "n-report"}},
         kDrop},
        {"setFavorite outside Favorites",
         [&](FilesBrowser& b, Json n) { return succeeded(b.setFavorite(n, true)); },
         "favorite_set",
         {{"node_id", "n-report"}, {"on", true}},
         kNothing},
        {"emptyTrash", [&](FilesBrowser& b, Json) { return succeeded(b.emptyTrash()); },
         "trash_empty", Json::object(), kReload},
        {"bulk with nothing optional",
         [&](FilesBrowser& b, Json) {
           // With no target or tags given, parent_id and tag_add must be absent altogether; the
           // next row gives both and expects both.
           return succeeded(b.bulk("trash", {"a", "b"}));
         },
         "nodes_bulk",
         {{"op", "trash"}, {"ids", {"a", "b"}}},
         kReload},
        {"bulk move with a tag",
         [&](FilesBrowser& b, Json) {
           return succeeded(b.bulk("move", {"a"}, QString("f-docs"), {"tag-1"}));
         },
         "nodes_bulk",
         {{"op", "move"}, {"ids", {"a"}}, {"parent_id", "f-docs"}, {"tag_add", {"tag-1"}}},
         kReload},
        {"resolve a shortcut",
         [&](FilesBrowser& b, Json) {
           // The command asks for the target's id, f-docs, and not for the shortcut's own id, s.
           return succeeded(b.resolve({{"id", "s"}, {"shortcut", {{"target_id", "f-docs"}}}}));
         },
         "node_info",
         {{"node_id", "f-docs"}},
         kNothing},
    };
    for (const Case& c : cases) {
      // A new rig and browser for each row, so a node dropped by one row is there again for the
      // next.
      BrowserRig rig(fake_);
      auto browser = atMyDrive(rig);
      const std::size_t before = browser->items()->size();
      // A copy, because in some rows the operation takes the node out of the browser's list.
      const Json node = item(*browser, "n-report");
      auto succeeded = await(c.run(*browser, node));
      QVERIFY2(succeeded && *succeeded, c.name);
      const auto sent = rig.sent(c.command);
      // Exactly one command: a repeated one would be as wrong as none.
      QVERIFY2(sent.size() == 1, c.name);
      QVERIFY2(sent[0] == c.args, (std::string(c.name) + ": " + sent[0].dump()).c_str());
      const bool reloaded = !rig.sent("list_children").empty();
      QVERIFY2(reloaded == (c.after == kReload), c.name);
      // Checked for the reloading rows as well: the fake lists as many nodes as before, so a count
      // lower by one there would mean the node was dropped besides.
      const bool dropped = browser->items()->size() == before - 1;
      QVERIFY2(dropped == (c.after == kDrop), c.name);
    }
  }

  void failuresLeaveTheModel() {
    BrowserRig rig(fake_);
    auto browser = atMyDrive(rig);
    // The core refuses, so its text and code must reach the caller unchanged, the node must stay
    // in the list and nothing may be reloaded.
    rig.fake.set("delete_node", fail("нельзя", "forbidden"));
    const std::size_t before = browser->items()->size();
    auto result = await(browser->remove(item(*browser, "n-report")));
    QVERIFY(result && !result->ok());
    QCOMPARE(result->error().message, QString("нельзя"));
    QCOMPARE(result->error().code.value_or(""), QString("forbidden"));
    QCOMPARE(browser->items()->size(), before);
    QVERIFY(rig.sent("list_children").empty());
    // A failed reload after a success shows in `error`, the operation succeeds.
    rig.fake.set("list_children|folder_id=r1", fail("список не пришёл"));
    auto created = await(browser->createFolder("x"));
    QVERIFY(created && created->ok());
    QCOMPARE(browser->error().value_or(""), QString("список не пришёл"));
  }

  void externalCommands() {
    struct Case {
      const char* name;
      std::function<QCoro::Task<bool>(FilesBrowser&)> run;
      std::string command;
      Json args;
    };
    // A node at the top of the connection, whose path has no folder part; the next one is a
    // folder, for the recursive flag.
    const Json top = {{"id", "ext:7:readme.txt"},
                      {"name", "readme.txt"},
                      {"type", "file"},
                      {"external", {{"conn", "7"}, {"path", "readme.txt"}}}};
    const Json folder = {{"id", "ext:7:docs"},
                         {"name", "docs"},
                         {"type", "folder"},
                         {"external", {{"conn", "7"}, {"path", "docs"}}}};
    // The core takes whole paths inside the connection, so renaming docs/a.txt to b.txt sends
    // docs/b.txt as the new path, and at the top the bare name without a leading slash. The
    // recursive flag is true for the folder and false for the file.
    const QList<Case> cases = {
        {"rename one folder deep",
         [&](FilesBrowser& b) { return succeeded(b.rename(kExtItem, "b.txt")); },
         "external_rename",
         {{"conn", "7"}, {"from", "docs/a.txt"}, {"to", "docs/b.txt"}}},
        {"rename at the top",
         [&](FilesBrowser& b) { return succeeded(b.rename(top, "r.txt")); },
         "external_rename",
         {{"conn", "7"}, {"from", "readme.txt"}, {"to", "r.txt"}}},
        {"delete a file",
         [&](FilesBrowser& b) { return succeeded(b.remove(kExtItem)); },
         "external_delete",
         {{"conn", "7"}, {"path", "docs/a.txt"}, {"recursive", false}}},
        {"delete a folder",
         [&](FilesBrowser& b) { return succeeded(b.remove(folder)); },
         "external_delete",
         {{"conn", "7"}, {"path", "docs"}, {"recursive", true}}},
        {"copy to the drive",
         [&](FilesBrowser& b) { return succeeded(b.copyToDrive(kExtItem)); },
         "external_copy_to_drive",
         {{"conn", "7"}, {"path", "docs/a.txt"}}},
        {"create a folder at the top",
         [&](FilesBrowser& b) { return succeeded(b.createFolder("new")); },
         "external_mkdir",
         {{"conn", "7"}, {"path", "new"}}},
        {"upload at the top sends the bare name",
         [&](FilesBrowser& b) { return succeeded(b.upload({"/local/dir/photo.jpg"})); },
         "external_upload",
         {{"conn", "7"}, {"path", "photo.jpg"}, {"local_path", "/local/dir/photo.jpg"}}},
    };
    for (const Case& c : cases) {
      BrowserRig rig(fake_);
      auto browser = rig.browser();
      await(browser->loadRoot());
      // Opens the connection's own root, whose path is empty. That is why the new folder and the
      // upload below are sent with bare names.
      await(browser->openFolder({{"id", "ext:7"},
                                 {"name", "Я"},
                                 {"type", "folder"},
                                 {"external", {{"conn", "7"}, {"path", ""}}}}));
      rig.fake.clear();
      auto succeeded = await(c.run(*browser));
      QVERIFY2(succeeded && *succeeded, c.name);
      const auto sent = rig.sent(c.command);
      QVERIFY2(sent.size() == 1 && sent[0] == c.args,
               (std::string(c.name) + ": " + (sent.empty() ? "none" : sent[0].dump())).c_str());
    }
    // Drive-only operations refuse external nodes without sending anything.
    BrowserRig rig(fake_);
    auto browser = rig.browser();
    // The refusal comes before anything is sent, so the caller gets an error and the core hears
    // nothing. The empty command list also shows that making a browser sends nothing by itself.
    auto moved = await(browser->moveTo(kExtItem, "r1"));
    QVERIFY(moved && !moved->ok());
    QVERIFY(rig.commands().isEmpty());
    // An empty folder adds no slash, and the parent of a top-level name is empty again, so joining
    // a parent and a name gives back the path: x/y and a make x/y/a.
    QCOMPARE(FilesBrowser::extJoin("", "a"), QString("a"));
    QCOMPARE(FilesBrowser::extJoin("x/y", "a"), QString("x/y/a"));
    QCOMPARE(FilesBrowser::extParent("x/y/a"), QString("x/y"));
    QCOMPARE(FilesBrowser::extParent("a"), QString());
  }

  void copyResults() {
    BrowserRig rig(fake_);
    auto browser = atMyDrive(rig);
    const Json node = item(*browser, "n-report");
    auto copied = await(browser->copyTo(node, "f-docs"));
    QCOMPARE(copied->value(), QString("копия"));  // the reply's name
    auto shortcut = await(browser->createShortcut(node, "f-docs"));
    QCOMPARE(shortcut->value(), QString("Отчёт.pdf"));  // no name in the reply: the node's
    auto trash = await(browser->emptyTrash());
    QVERIFY(trash->value() == std::make_pair(2, 0));
    auto bulk = await(browser->bulk("copy", {"a"}, QString("f-docs")));
    // A pair whose second count is not zero still arrives as a value and not as an error, so a
    // caller has to look at both numbers.
    QVERIFY(bulk->value() == std::make_pair(2, 1));
    // A shortcut without a target resolves to itself, with no command.
    rig.fake.clear();
    const Json bare = item(*browser, "n-short-bare");
    auto resolved = await(browser->resolve(bare));
    QVERIFY(resolved->value() == bare);
    QVERIFY(rig.sent("node_info").empty());
  }

  // Three sources are tried in turn: the path named by the node, then for a favourite the list of
  // kept copies, then a download into open/<id>/<name>. Each one is left as soon as its file is
  // missing or its etag differs.
  void downloads() {
    BrowserRig rig(fake_);
    rig.offlineOn = true;
    auto browser = atMyDrive(rig);
    const QString kept = rig.platform.dir.path() + "/kept/notes.txt";

    // An offline copy named by the node: no download, only the report that
    // a kept copy was opened.
    touch(kept);
    Json offline = {{"id", "n-notes"}, {"name", "notes.txt"}, {"offline_path", kept.toStdString()}};
    auto path = await(browser->download(offline));
    QCOMPARE(path->value(), kept);
    // The report goes out apart from the returned path, so it is waited for. Checking the whole
    // command list afterwards shows that no download came with it.
    QVERIFY(waitUntil([&] { return rig.sent("telemetry_event").size() == 1; }));
    QCOMPARE(rig.commands(), QStringList({"telemetry_event"}));
    const Json report = {{"type", "offline_open"}, {"node_id", "n-notes"}, {"name", "notes.txt"}};
    QVERIFY(rig.sent("telemetry_event")[0] == report);

    // The kept copy of a favourite with the same etag.
    rig.fake.set(
        "offline_favorites_list",
        ok({{"items",
             {"junk",
              {{"id", "n-notes"}, {"etag", "\"n-notes:1\""}, {"path", kept.toStdString()}}}}}));
    Json favorite = item(*browser, "n-notes");
    path = await(browser->download(favorite));
    QCOMPARE(path->value(), kept);
    QVERIFY(rig.sent("download_file").empty());
    // Nothing was cleared since the first report, so this one is the second and stands at index 1.
    QVERIFY(waitUntil([&] { return rig.sent("telemetry_event").size() == 2; }));
    QVERIFY(rig.sent("telemetry_event")[1]["type"] == "offline_open");

    // The offline path gone: on to the list, then a download.
    QFile::remove(kept);
    rig.fake.clear();
    path = await(browser->download(offline));
    const QString open = rig.platform.temp() + "/open/n-notes/notes.txt";
    QCOMPARE(path->value(), open);
    QVERIFY(waitUntil([&] { return rig.sent("recent_add").size() == 1; }));
    QCOMPARE(rig.commands(),
             QStringList({"download_file", "recent_add"}));  // not a favourite: no list

    // Another etag: downloaded afresh.
    touch(kept);
    // The kept file is back on disk but was listed with etag n-notes:1, so for n-notes:2 it is out
    // of date and must not be opened.
    favorite["etag"] = "\"n-notes:2\"";
    rig.fake.clear();
    path = await(browser->download(favorite));
    QCOMPARE(path->value(), open);
    QVERIFY(waitUntil([&] { return rig.sent("recent_add").size() == 1; }));
    QCOMPARE(rig.commands(),
             QStringList({"offline_favorites_list", "download_file", "recent_add"}));
    JSON_EQ(rig.sent("download_file")[0],
            Json({{"node_id", "n-notes"}, {"dest", open.toStdString()}}));
    JSON_EQ(rig.sent("recent_add")[0]["node"]["id"], Json("n-notes"));

    // A failing list is ignored.
    rig.fake.set("offline_favorites_list", fail("нет"));
    // The list merely saves a download, so when it cannot be had the file is fetched as usual and
    // the caller sees no error.
    path = await(browser->download(favorite));
    QVERIFY(path->ok());
  }

  void downloadNotFound() {
    BrowserRig rig(fake_);
    auto browser = atMyDrive(rig);
    rig.fake.set("download_file", fail("файл не найден", "not_found"));
    auto path = await(browser->download(item(*browser, "n-report")));
    QVERIFY(path && !path->ok());
    QCOMPARE(path->error().code.value_or(""), QString("not_found"));
    // A file the core no longer knows is taken out of the recent ones by its id, in a command the
    // download does not wait for.
    QVERIFY(waitUntil([&] { return rig.sent("recent_forget").size() == 1; }));
    JSON_EQ(rig.sent("recent_forget")[0], Json({{"id", "n-report"}}));
    QVERIFY(rig.sent("recent_add").empty());
    // Another failure only reaches the caller.
    rig.fake.clear();
    rig.fake.set("download_file", fail("сбой"));
    path = await(browser->download(item(*browser, "n-report")));
    QVERIFY(!path->ok());
    // An absent command cannot be waited for, so the test allows it time to turn up before
    // checking that it did not.
    QTest::qWait(100);
    QVERIFY(rig.sent("recent_forget").empty());
  }

  void namesStayInsideTheirFolders() {
    BrowserRig rig(fake_);
    auto browser = atMyDrive(rig);
    // Both the id and the name try to climb out of the folder. Each becomes a single path part
    // with its slashes turned into underscores: ../../etc/x gives .._.._etc_x, which is an
    // ordinary name.
    const Json evil = {{"id", "../../etc/x"}, {"name", "../x"}, {"type", "file"}, {"size", 5}};
    auto path = await(browser->download(evil));
    const QString open = QDir::cleanPath(rig.platform.temp() + "/open");
    QVERIFY(path->ok());
    QCOMPARE(QFileInfo(QFileInfo(path->value()).path()).path(), open);  // open/<id>/<name>
    QVERIFY(QDir::cleanPath(path->value()).startsWith(open + "/"));
    QCOMPARE(path->value(), open + "/.._.._etc_x/.._x");
    struct Case {
      Json node;
      QString file;
    };
    // The name is id, tag and ending. The tag is the etag, or the size when the etag is missing or
    // null, so 42 with 10 bytes gives 42-10.png. Endings are lower-cased, and a name without a dot
    // is used whole. An id of just two dots gets an underscore in front, and slashes become
    // underscores in all three parts.
    const QList<Case> cases = {
        {{{"id", "a/b"}, {"name", "x.JPG"}, {"etag", "e/1"}}, "a_b-e_1.jpg"},
        {{{"id", 42}, {"name", "photo.png"}, {"size", 10}}, "42-10.png"},
        {{{"id", ".."}, {"name", "noext"}, {"etag", nullptr}, {"size", 3}}, "_..-3.noext"},
        {{{"id", "p"}, {"name", "a.b/c"}, {"etag", "t"}}, "p-t.b_c"},
    };
    for (const Case& c : cases) QCOMPARE(FilesBrowser::thumbFileName(c.node), c.file);
  }

  void uploads() {
    BrowserRig rig(fake_);
    auto browser = atMyDrive(rig);
    QList<std::pair<int, int>> progress;
    // Records the counters at each change signal, so the steps in between can be checked after the
    // upload has ended.
    connect(browser.get(), &FilesBrowser::changed, this, [&] {
      progress.append({browser->uploadDone(), browser->uploadTotal()});
    });
    // Fails the second of three files, so the run has one file sent before the failure and one
    // left after it.
    rig.fake.set("upload_file|path=/l/b.txt", fail("квота"));
    auto sent = await(browser->upload({"/l/a.txt", "/l/b.txt", "/l/c.txt"}));
    QVERIFY(sent && !sent->ok());
    QCOMPARE(sent->error().message, QString("квота"));
    // The first failure ends the run. a.txt has arrived by then, which is why the listing is still
    // reloaded before the error is returned.
    QCOMPARE(rig.sent("upload_file").size(), std::size_t(2));  // the third is not sent
    JSON_EQ(rig.sent("upload_file")[0], Json({{"path", "/l/a.txt"}, {"parent_id", "r1"}}));
    QCOMPARE(browser->uploadTotal(), 0);
    QCOMPARE(browser->uploadDone(), 0);
    QCOMPARE(rig.sent("list_children").size(), std::size_t(1));  // reloaded before failing
    // The total is known before the first file goes, hence 0 of 3, and the count rises once a.txt
    // is through, hence 1 of 3.
    QCOMPARE(progress.front(), std::make_pair(0, 3));
    QCOMPARE(progress.at(1), std::make_pair(1, 3));

    rig.fake.clear();
    auto all = await(browser->upload({"/l/a.txt", "/l/c.txt"}));
    QCOMPARE(all->value(), 2);
    // Nothing to send, or the root: nothing sent.
    rig.fake.clear();
    QCOMPARE(await(browser->upload({}))->value(), 0);
    auto root = rig.browser();
    // The root has no folder to put files in, so the upload gives 0 and not an error, and no
    // command goes out.
    QCOMPARE(await(root->upload({"/l/a.txt"}))->value(), 0);
    QVERIFY(rig.commands().isEmpty());
  }

  void favorites() {
    BrowserRig rig(fake_);
    rig.offlineOn = true;
    auto browser = rig.browser();
    await(browser->loadRoot());
    for (const Place& place : browser->places()) {
      if (place.kind == PlaceKind::favorites) await(browser->openPlace(place, "Избранное"));
    }
    const Json notes = item(*browser, "n-notes");
    // The list on show is Favorites itself, so a node that loses its star no longer belongs there.
    auto done = await(browser->setFavorite(notes, false));
    QVERIFY(done->ok());
    QVERIFY(browser->items()->empty());  // dropped from the Favorites list
    // With offline copies switched on, a change of a favourite asks for one sync of them.
    QCOMPARE(rig.syncs, 1);
    // Elsewhere only the key changes, in the listing itself.
    auto drive = atMyDrive(rig);
    rig.offlineOn = false;
    done = await(drive->setFavorite(item(*drive, "n-report"), true));
    JSON_EQ(item(*drive, "n-report")["favorite"], Json(true));
    // Still the one sync from before: with offline copies off, the second change asks for none.
    QCOMPARE(rig.syncs, 1);
  }

  // The same node in a folder, Recent and Favorites: the star follows in
  // every list the browser keeps, shown again before it is asked anew.
  void aFavouriteFollowsInEveryKeptList() {
    BrowserRig rig(fake_);
    auto browser = rig.browser();
    await(browser->loadRoot());
    // The return type is deduced as a plain Place, so the caller gets a copy that stays valid when
    // the browser replaces its list of places.
    const auto placeOf = [&](PlaceKind kind) {
      for (const Place& place : browser->places()) {
        if (place.kind == kind) return place;
      }
      qFatal("no place");
    };
    const Place favorites = placeOf(PlaceKind::favorites);
    const Place recent = placeOf(PlaceKind::recent);
    await(browser->openPlace(favorites, "Избранное"));
    // The key is taken while Favorites is the last crumb, because up() removes that crumb.
    const QString favoritesKey = brimsel::crumbKey(browser->crumbs().back());
    QCOMPARE(idsOf(*browser->items()), QStringList({"n-notes"}));
    // Going up and into the next place leaves a kept list behind for Favorites and Recent, which
    // the changes made below in the drive then have to reach.
    await(browser->up());
    await(browser->openPlace(recent, "Недавние"));
    await(browser->up());
    await(browser->openPlace(placeOf(PlaceKind::personal), "Мой диск"));

    QVERIFY(await(browser->setFavorite(item(*browser, "n-notes"), false))->ok());
    QVERIFY(await(browser->setFavorite(item(*browser, "n-report"), true))->ok());
    // The kept Favorites list is listed afresh: it lacked the new favourite.
    QVERIFY(!browser->cached(favoritesKey));
    await(browser->up());
    // The late reply keeps the fresh listing away for 300 ms, so the star seen below must come
    // from the kept list and not from this answer.
    rig.fake.set("place_items|list=recent",
                 {{"reply", ok(Json::array({{{"id", "n-report"}, {"favorite", true}}}))},
                  {"delay_ms", 300}});
    // A QCoro task runs at once up to its first wait, so the kept list is on show before the task
    // is awaited. It is awaited at the end so that it does not outlive the browser.
    auto opening = browser->openPlace(recent, "Недавние");
    QVERIFY(browser->items());
    JSON_EQ(item(*browser, "n-report")["favorite"], Json(true));
    await(std::move(opening));
  }

  void thumbnails() {
    BrowserRig rig(fake_);
    auto browser = rig.browser();
    rig.fake.set("list_children|folder_id=f-photo", ok(Json::array()));
    struct Case {
      const char* name;
      Json node;
      bool fetched;
    };
    // The limit includes its own value: 4 * 1024 * 1024 = 4194304 bytes is fetched and one byte
    // more is not. An unknown size is treated as too large, while a missing or null can map does
    // not forbid the download.
    const QList<Case> cases = {
        {"exactly 4 MiB", {{"id", "t1"}, {"name", "a.PNG"}, {"size", 4194304}}, true},
        {"one byte more", {{"id", "t2"}, {"name", "a.jpg"}, {"size", 4194305}}, false},
        {"no size", {{"id", "t3"}, {"name", "a.jpg"}}, false},
        {"download forbidden",
         {{"id", "t4"}, {"name", "a.jpg"}, {"size", 5}, {"can", {{"download", false}}}},
         false},
        {"no image", {{"id", "t5"}, {"name", "a.txt"}, {"size", 5}}, false},
        {"a folder", {{"id", "t6"}, {"name", "a.jpg"}, {"size", 5}, {"type", "folder"}}, false},
        {"external",
         {{"id", "t7"}, {"name", "a.jpg"}, {"size", 5}, {"external", {{"conn", "1"}}}},
         false},
        {"null can counts as allowed",
         {{"id", "t8"}, {"name", "a.gif"}, {"size", 5}, {"can", nullptr}},
         true},
    };
    for (const Case& c : cases) {
      rig.fake.clear();
      browser->ensureThumb(c.node);
      browser->ensureThumb(c.node);  // one download per id
      const QString id = brimsel::node::idOf(c.node);
      if (c.fetched) {
        QVERIFY2(waitUntil([&] { return browser->thumbs().contains(id); }), c.name);
        QVERIFY2(rig.sent("download_file").size() == 1, c.name);
      } else {
        // A refused node gives no sign of its own, so a short wait has to stand in before checking
        // that nothing was sent.
        QTest::qWait(50);
        QVERIFY2(rig.sent("download_file").empty(), c.name);
      }
    }
    // A thumbnail already on disk is used without a download.
    const Json known = {{"id", "t9"}, {"name", "b.jpg"}, {"size", 7}, {"etag", "v1"}};
    // Puts the picture where the browser will look: the path depends on id, etag and ending, so
    // the same node has to be used for both calls.
    touch(browser->thumbPath(known).value());
    rig.fake.clear();
    browser->ensureThumb(known);
    QVERIFY(waitUntil([&] { return browser->thumbs().contains("t9"); }));
    QVERIFY(rig.sent("download_file").empty());
    // A failure is silent and tried again at the next call.
    rig.fake.set("download_file|node_id=t10", fail("нет"));
    const Json failing = {{"id", "t10"}, {"name", "c.jpg"}, {"size", 7}};
    browser->ensureThumb(failing);
    // Leaving the loading set marks the end of a failed attempt. The id must leave it, or the next
    // call would be taken for a repeat and ignored.
    QVERIFY(waitUntil([&] { return !browser->thumbsLoading().contains("t10"); }));
    QVERIFY(!browser->thumbs().contains("t10"));
    browser->ensureThumb(failing);
    QVERIFY(waitUntil([&] { return rig.sent("download_file").size() == 2; }));
  }

  // Two servers whose node ids and etags collide: each browser's thumbnail
  // comes from its own server and lies apart from the other's; a picture of
  // today's layout ("thumbs/<id>-<tag>.<ext>", of no known owner) is a miss.
  void thumbnailsAreKeptPerServerAndUser() {
    BrowserRig rig(fake_);
    const Json node = {{"id", "42"}, {"name", "photo.jpg"}, {"size", 7}, {"etag", "\"42:1\""}};
    // Lies directly under thumbs, with no owner's folder between, and must not be taken for either
    // browser's picture.
    touch(rig.platform.temp() + "/thumbs/" + FilesBrowser::thumbFileName(node));
    // The owner is set before the browser is made, and the first thumbnail is finished before the
    // owner changes, so each download belongs to one owner.
    rig.owner = FilesBrowser::thumbOwnerOf("default", "https://a.example", "anna");
    auto first = rig.browser();
    first->ensureThumb(node);
    QVERIFY(waitUntil([&] { return first->thumbs().contains("42"); }));
    rig.owner = FilesBrowser::thumbOwnerOf("s2", "https://b.example", "anna");
    auto second = rig.browser();
    second->ensureThumb(node);
    QVERIFY(waitUntil([&] { return second->thumbs().contains("42"); }));
    const auto sent = rig.sent("download_file");
    QCOMPARE(sent.size(), std::size_t(2));  // the earlier file served neither
    // The first request was complete before the second browser existed, so the recorded order
    // tells which destination belongs to which browser.
    QCOMPARE(QString::fromStdString(sent[0]["dest"]), first->thumbs()["42"]);
    QCOMPARE(QString::fromStdString(sent[1]["dest"]), second->thumbs()["42"]);
    QVERIFY(first->thumbs()["42"] != second->thumbs()["42"]);
    for (const QString& path : {first->thumbs()["42"], second->thumbs()["42"]})
      QVERIFY2(path.startsWith(rig.platform.temp() + "/thumbs/") &&
                   path.endsWith("/" + FilesBrowser::thumbFileName(node)),
               qPrintable(path));
    // Without a signed-in owner no thumbnail is fetched or served.
    rig.owner.clear();
    auto nobody = rig.browser();
    nobody->ensureThumb(node);
    QVERIFY(waitUntil([&] { return !nobody->thumbsLoading().contains("42"); }));
    QVERIFY(!nobody->thumbs().contains("42"));
    QCOMPARE(rig.sent("download_file").size(), std::size_t(2));
  }

  void thumbnailOwnersDiffer() {
    const QString base = FilesBrowser::thumbOwnerOf("default", "https://a.example", "anna");
    // The owner becomes a folder name, so it is a fixed 32 lower-case hex digits whatever
    // characters the server address and user name hold.
    QCOMPARE(base.size(), 32);
    QVERIFY(QRegularExpression("^[0-9a-f]+$").match(base).hasMatch());
    // Equal input has to give an equal name, or pictures already on disk would not be found again.
    QCOMPARE(FilesBrowser::thumbOwnerOf("default", "https://a.example", "anna"), base);
    // The first three differ from the base in one part each. In the last, server and user run
    // together into the same text as the base, so it checks that the border between the parts
    // counts and not just their joined letters.
    for (const QString& other :
         {FilesBrowser::thumbOwnerOf("s2", "https://a.example", "anna"),
          FilesBrowser::thumbOwnerOf("default", "https://b.example", "anna"),
          FilesBrowser::thumbOwnerOf("default", "https://a.example", "boris"),
          FilesBrowser::thumbOwnerOf("default", "https://a.exampleanna", "")})
      QVERIFY(other != base);
  }

  // The browser of an app state is owned by its instance and its signed-in
  // user on that user's server.
  void anAppStatesBrowserIsOwnedByItsUser() {
    BrowserRig rig(fake_);
    auto state =
        std::make_unique<brimsel::AppState>(brimsel::Instance{"default"}, rig.platform.context);
    // The user becomes known to the state through this refresh, so it has to succeed before the
    // browser asks for the owner.
    QVERIFY(await(state->refresh()));
    FilesBrowser browser(state.get());
    const Json node = {{"id", "42"}, {"name", "photo.jpg"}, {"etag", "e"}};
    const Result<QString> path = browser.thumbPath(node);
    QVERIFY(path.ok());
    // The folder right above the picture bears the owner's name, so the layout is checked together
    // with the three values it is made from.
    QCOMPARE(
        QFileInfo(path.value()).dir().dirName(),
        FilesBrowser::thumbOwnerOf("default", "https://drive.acme.example/", "anna@acme.example"));
  }

  void thumbnailsQueueFourAtATime() {
    BrowserRig rig(fake_);
    auto browser = rig.browser();
    // Each reply takes 300 ms, which holds the first four downloads open long enough to see
    // whether a fifth is sent.
    rig.fake.set("download_file", {{"reply", ok(Json::object())}, {"delay_ms", 300}});
    for (int i = 0; i < 10; ++i)
      browser->ensureThumb({{"id", "q" + std::to_string(i)}, {"name", "a.jpg"}, {"size", 1}});
    QVERIFY(waitUntil([&] { return rig.sent("download_file").size() == 4; }));
    // The wait is half the reply time, so a fifth request here would break the limit and could not
    // be due to a finished one.
    QTest::qWait(150);
    QCOMPARE(rig.sent("download_file").size(), std::size_t(4));
    // The set counts waiting thumbnails as well as the four under way, so asking again for a
    // queued id would not queue it twice.
    QCOMPARE(browser->thumbsLoading().size(), 10);
    QVERIFY(waitUntil([&] { return browser->thumbs().size() == 10; }));
    QStringList order;
    for (const Json& request : rig.sent("download_file"))
      order.append(QString::fromStdString(request["node_id"].get<std::string>()));
    // The first four asked are the first sent; the rest follow once those end.
    QStringList first = order.mid(0, 4);
    // Sorted because the order among the first four is not fixed here; that they are the first
    // four asked is.
    first.sort();
    QCOMPARE(first, QStringList({"q0", "q1", "q2", "q3"}));
  }
};

// Needs no display, but still gives the event loop on which the delayed replies and awaited tasks
// run.
QTEST_GUILESS_MAIN(BrowserOpsTest)
#include "browser_ops_test.moc"
