// The Files page's actions over the real core library and the devserver
// (loopback only): each case answers the page's questions as the user would
// and then reads the drive the server keeps.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include "await.h"
#include "browser/files_page.h"
#include "browser/folder_picker.h"
#include "browser/local_picker.h"
#include "browser/node.h"
#include "devserver.h"
#include "fake_platform.h"
#include "l10n/l.h"
#include "real_core.h"
#include "state/app_state.h"

using brimsel::FilesPageController;
using brimsel::Json;
using brimsel::Prompt;
using brimsel::Servers;
using brimsel::testing::await;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;

namespace {

// The Files page of a signed-in app, at its root, with what it said kept.
struct Page {
  FilesPageController page;
  QStringList messages;
  QStringList clipboard;

  // The handlers below capture this, so a Page must stay where it was built. Session keeps it
  // behind a unique_ptr for that reason.
  Page(brimsel::AppState* state, brimsel::L* l) {
    page.setCatalogue(l);
    page.setAppState(state);
    brimsel::PageSeams& seams = page.seams();
    // Records the text and reports success, which keeps the machine's own clipboard out of the
    // run.
    seams.clipboard = [this](const QString& text) {
      clipboard.append(text);
      return true;
    };
    // Reports failure without launching anything, so no case can start a browser.
    seams.launchUrl = [](const QUrl&) { return false; };
    QObject::connect(&page, &FilesPageController::message,
                     [this](const QString& text, int) { messages.append(text); });
  }
  bool ready() {
    // The 30 seconds are an upper limit for a server that answers in its own time; the wait ends
    // as soon as the condition holds.
    return waitUntil([&] { return page.body() == "root"; }, 30000);
  }
  bool openPlace(const QString& kind) {
    const auto& rows = page.places()->rows();
    for (int i = 0; i < rows.size(); ++i) {
      if (rows[i].value("kind").toString() == kind) {
        page.tapPlace(i);
        // Both conditions are needed. Right after the tap the body may still be "root", which is
        // not "loading" either, so the body alone could end the wait too early.
        return waitUntil([&] { return page.body() != "loading" && !page.atRoot(); }, 30000);
      }
    }
    return false;
  }
  // Looks in the browser's own items and gives the whole node, as the item sheet needs it. The
  // result is a null Json when there is no list yet or no item has the name.
  Json node(const QString& name) {
    if (brimsel::SharedNodes items = page.browser()->items()) {
      for (const Json& item : *items) {
        if (brimsel::node::nameOf(item) == name) return item;
      }
    }
    return Json();
  }
  // Gives the index in the rows on show, as tapItem() and moreClicked() need it, or -1. An index
  // is good only until the list changes, so cases look it up right before using it.
  int row(const QString& name) {
    const auto& rows = page.items()->rows();
    for (int i = 0; i < rows.size(); ++i) {
      if (rows[i].value("name").toString() == name) return i;
    }
    return -1;
  }
  // The page's open question once it is of `kind`; empty when none came.
  QVariantMap asked(const QString& kind) {
    Prompt* prompt = page.prompt();
    // The kind is checked along with active(), because one question can follow another: choosing
    // "rename" from the sheet leads to a "name" question, and the sheet must not be taken for it.
    if (!waitUntil([&] { return prompt->active() && prompt->request().value("kind") == kind; },
                   30000))
      return {};
    return prompt->request();
  }
  // Opens the item sheet of `node` and chooses `value` from it; false when
  // the sheet did not offer it.
  bool choose(const Json& node, const QString& value) {
    page.actions(node);  // runs on once the sheet is answered
    const QVariantMap sheet = asked("sheet");
    // If no sheet came, the request is empty, this loop has nothing to visit and the result is
    // false.
    for (const QVariant& entry : sheet.value("entries").toList()) {
      if (entry.toMap().value("value").toString() == value) {
        page.prompt()->answer(value);
        return true;
      }
    }
    // Closes the sheet even when the value was not offered, so that no open question is left to
    // block the next one.
    page.prompt()->dismiss();
    return false;
  }
  // Messages are kept for the life of the Page, so a text said earlier matches at once. Cases
  // therefore wait for texts that differ from step to step.
  bool said(const QString& text) {
    return waitUntil([&] { return messages.contains(text); }, 30000);
  }
};

// The app signed in to the devserver, its Files page in My Drive.
struct Session {
  // Members are destroyed from the last to the first: the page goes before the servers, and these
  // before the platform they were set up on.
  TestPlatform t;
  std::unique_ptr<Servers> servers;
  std::unique_ptr<Page> page;
};

}  // namespace

// One devserver serves the whole class. Cases stay independent because each seeds the drive first
// and then signs in with a Session of its own, so the first listing already shows the seeded
// nodes.
class BrowserEndToEndTest : public QObject {
  Q_OBJECT

  std::unique_ptr<brimsel::testing::Devserver> server_;
  std::unique_ptr<brimsel::L> en_ = brimsel::L::lookup("en");

  // Resets the drive to `scenario`; the ids it made by path.
  QJsonObject seed(const QJsonObject& scenario) {
    // The server's answer is written into this object. A path it did not create later reads as an
    // empty string, which is why several cases check their ids before going on.
    QJsonObject made;
    server_->control("seed", scenario, &made);
    return made.value("nodes").toObject();
  }
  bool signIn(Session& session) {
    brimsel::AppState* state = brimsel::testing::signedInServers(
        session.t, QStringLiteral(BM_FFI_LIB), server_->address(), session.servers);
    if (!state) return false;
    session.page = std::make_unique<Page>(state, en_.get());
    // The order matters: the places can be found and tapped only once the root is on show. On
    // success the page stands in My Drive with its load finished.
    return session.page->ready() && session.page->openPlace("personal");
  }
  // The drive's nodes as the server keeps them, by id.
  QHash<QString, QJsonObject> kept() {
    // Reads the server anew on each call and returns a snapshot. A case has to call it again after
    // a change, as an earlier result does not follow the drive.
    QHash<QString, QJsonObject> out;
    for (const QJsonValue& value : server_->read("nodes").value("nodes").toArray())
      out.insert(value.toObject().value("id").toString(), value.toObject());
    return out;
  }

 private slots:
  void initTestCase() {
    server_ = std::make_unique<brimsel::testing::Devserver>(QStringLiteral(BM_SOURCE_DIR));
    // A failure here makes Qt Test skip the cases, so a server that did not start is reported once
    // and not as a row of timeouts.
    QVERIFY2(!server_->address().isEmpty(), "the devserver did not start");
  }

  void cleanupTestCase() { server_.reset(); }

  // The view choice is static and shared by all browsers in the process, so it is put back to the
  // list before each case.
  void init() { brimsel::FilesBrowser::iconsView = false; }

  void favoriteAndRename() {
    const QJsonObject ids = seed(QJsonObject{{"files", QJsonObject{{"Отчёт.txt", "итоги года"}}}});
    const QString id = ids.value("Отчёт.txt").toString();
    QVERIFY(!id.isEmpty());
    Session session;
    QVERIFY(signIn(session));
    Page& page = *session.page;
    QVERIFY(page.row("Отчёт.txt") >= 0);

    QVERIFY(page.choose(page.node("Отчёт.txt"), "favorite"));
    QVERIFY(page.said("\"Отчёт.txt\" added to Favorites"));
    // Compares the whole array, so the mark has to belong to this one user and to nobody else.
    QCOMPARE(kept()[id].value("favorite_of").toArray(), QJsonArray{"user"});
    // The list read back knows the mark, so the same entry takes it off.
    QVERIFY(waitUntil([&] { return brimsel::node::isTrue(page.node("Отчёт.txt"), "favorite"); },
                      30000));
    QVERIFY(page.choose(page.node("Отчёт.txt"), "favorite"));
    QVERIFY(page.said("\"Отчёт.txt\" removed from Favorites"));
    QCOMPARE(kept()[id].value("favorite_of").toArray(), QJsonArray());

    QVERIFY(page.choose(page.node("Отчёт.txt"), "rename"));
    const QVariantMap ask = page.asked("name");
    QCOMPARE(ask.value("initial").toString(), QString("Отчёт.txt"));
    // The spaces around the new name are there on purpose: the path checked below has none.
    page.page.prompt()->answer("  Итоги 2026.txt ");
    QVERIFY(page.said("Renamed"));
    const QJsonObject renamed = kept()[id];
    QCOMPARE(renamed.value("path").toString(), QString("/Итоги 2026.txt"));
    // The contents are compared too, since a rename must leave them alone.
    QCOMPARE(renamed.value("text").toString(), QString("итоги года"));
    // The message can come before the list has been read again, so the new row is waited for. Once
    // it is there, the old name can be checked without a wait.
    QVERIFY(waitUntil([&] { return page.row("Итоги 2026.txt") >= 0; }, 30000));
    QCOMPARE(page.row("Отчёт.txt"), -1);
  }

  void moveByThePicker() {
    const QJsonObject ids = seed(QJsonObject{{"folders", QJsonArray{"Архив", "Черновики"}},
                                             {"files", QJsonObject{{"Отчёт.txt", "итоги года"}}}});
    const QString id = ids.value("Отчёт.txt").toString();
    const QString archive = ids.value("Архив").toString();
    QVERIFY(!id.isEmpty() && !archive.isEmpty());
    Session session;
    QVERIFY(signIn(session));
    Page& page = *session.page;
    QVERIFY(page.row("Отчёт.txt") >= 0);

    QVERIFY(page.choose(page.node("Отчёт.txt"), "move_to"));
    const QVariantMap ask = page.asked("folder");
    // The question carries the picker itself as a QObject pointer. The cast gives null if no
    // question came or the object is of another type, and the next check catches both.
    auto* picker =
        qobject_cast<brimsel::FolderPickerController*>(ask.value("picker").value<QObject*>());
    QVERIFY(picker);
    // The picker browses on its own: My Drive, then the folder.
    QVERIFY(waitUntil([&] { return picker->body() == "places"; }, 30000));
    // Places are found by kind and not by position or title, so the order in which the picker
    // lists them does not matter.
    int drive = -1;
    for (std::size_t i = 0; i < picker->shownPlaces().size(); ++i) {
      if (picker->shownPlaces()[i].kind == brimsel::PlaceKind::personal) drive = int(i);
    }
    QVERIFY(drive >= 0);
    picker->openPlace(drive);
    QVERIFY(waitUntil([&] { return picker->body() == "folders"; }, 30000));
    int target = -1;
    for (std::size_t i = 0; i < picker->shownFolders().size(); ++i) {
      if (brimsel::node::nameOf(picker->shownFolders()[i]) == "Архив") target = int(i);
    }
    QVERIFY(target >= 0);
    picker->openFolder(target);
    // The body was "folders" before the tap as well, so only the subtitle shows that the target
    // folder has opened.
    QVERIFY(waitUntil([&] { return picker->body() == "folders" && picker->subtitle() == "Архив"; },
                      30000));
    // blocked() gives a text when the folder may not be chosen. It has to be empty before choose()
    // can be expected to move anything.
    QCOMPARE(picker->blocked(), QString());
    picker->choose();
    QVERIFY(page.said("\"Отчёт.txt\" moved to \"Архив\""));
    const QJsonObject moved = kept()[id];
    QCOMPARE(moved.value("parent_id").toString(), archive);
    QCOMPARE(moved.value("path").toString(), QString("/Архив/Отчёт.txt"));
    QCOMPARE(moved.value("text").toString(), QString("итоги года"));
    QVERIFY(waitUntil([&] { return page.row("Отчёт.txt") == -1; }, 30000));
  }

  void bulkTrashThenRestore() {
    const QJsonObject ids = seed(QJsonObject{
        {"files", QJsonObject{{"a.txt", "первый"}, {"b.txt", "второй"}, {"c.txt", "третий"}}}});
    const QString a = ids.value("a.txt").toString();
    const QString b = ids.value("b.txt").toString();
    const QString c = ids.value("c.txt").toString();
    Session session;
    QVERIFY(signIn(session));
    Page& page = *session.page;
    QVERIFY(page.row("c.txt") >= 0);

    // From here on tapItem() selects an item instead of opening it.
    page.page.startSelection();
    // Selected out of list order and with b.txt left out, so the later checks show that exactly
    // the chosen files are trashed.
    page.page.tapItem(page.row("c.txt"));
    page.page.tapItem(page.row("a.txt"));
    QCOMPARE(page.page.selectedCount(), 2);
    page.page.bulkClicked("trash");
    QVERIFY(!page.asked("bulk-trash").isEmpty());
    page.page.prompt()->answer(true);
    QVERIFY(page.said(en_->bulkTrashed(2)));
    QVERIFY(!page.page.selecting());
    QHash<QString, QJsonObject> drive = kept();
    QVERIFY(drive[a].value("trashed").toBool());
    QVERIFY(drive[c].value("trashed").toBool());
    QVERIFY(!drive[b].value("trashed").toBool());
    QVERIFY(waitUntil([&] { return page.row("a.txt") == -1 && page.row("c.txt") == -1; }, 30000));

    // Back at the root, into the trash, and one of them out again.
    page.page.up();
    QVERIFY(page.ready());
    QVERIFY(page.openPlace("trash"));
    QVERIFY(waitUntil([&] { return page.row("a.txt") >= 0 && page.row("c.txt") >= 0; }, 30000));
    // This check means something only after the wait above: before the trash has loaded, b.txt
    // would be absent in any case.
    QCOMPARE(page.row("b.txt"), -1);
    // In the trash this button asks a question of kind "trash", not the item sheet, so choose()
    // cannot be used here.
    page.page.moreClicked(page.row("c.txt"));
    const QVariantMap menu = page.asked("trash");
    QVERIFY(!menu.isEmpty());
    page.page.prompt()->answer("restore");
    QVERIFY(page.said("Restored: c.txt"));
    // The earlier snapshot predates the restore and would still show c.txt as trashed.
    drive = kept();
    QVERIFY(!drive[c].value("trashed").toBool());
    QCOMPARE(drive[c].value("path").toString(), QString("/c.txt"));
    QCOMPARE(drive[c].value("text").toString(), QString("третий"));
    QVERIFY(drive[a].value("trashed").toBool());
    QVERIFY(waitUntil([&] { return page.row("c.txt") == -1; }, 30000));
  }

  void deleteThenEmptyTheTrash() {
    const QJsonObject ids = seed(QJsonObject{
        {"folders", QJsonArray{"Старое"}},
        {"files", QJsonObject{{"Старое/x.txt", "икс"}, {"y.txt", "игрек"}, {"z.txt", "зет"}}}});
    const QString folder = ids.value("Старое").toString();
    const QString x = ids.value("Старое/x.txt").toString();
    const QString y = ids.value("y.txt").toString();
    const QString z = ids.value("z.txt").toString();
    Session session;
    QVERIFY(signIn(session));
    Page& page = *session.page;
    QVERIFY(page.row("Старое") >= 0);
    for (const QString name : {"Старое", "y.txt"}) {
      QVERIFY(page.choose(page.node(name), "delete"));
      QVERIFY(!page.asked("delete").isEmpty());
      page.page.prompt()->answer(true);
      // The message contains the name, so the second round cannot be satisfied by what the first
      // one said.
      QVERIFY(page.said("Deleted: " + name));
    }
    // Only the folder was chosen, yet the file inside it counts as trashed too.
    QVERIFY(kept()[x].value("trashed").toBool());

    page.page.up();
    QVERIFY(page.ready());
    QVERIFY(page.openPlace("trash"));
    // The command is offered only when the trash has something in it, so this also waits for the
    // list to arrive.
    QVERIFY(waitUntil([&] { return page.page.showEmptyTrash(); }, 30000));
    page.page.emptyTrashClicked();
    QVERIFY(!page.asked("confirm").isEmpty());
    page.page.prompt()->answer(true);
    // Two entries were deleted, the folder and y.txt. The file inside the folder goes with it and
    // is not counted, so the total is 2 and not 3.
    QVERIFY(page.said("Permanently deleted: 2"));
    // The folder went with what it held; the file left alone is still there.
    const QHash<QString, QJsonObject> drive = kept();
    QVERIFY(!drive.contains(folder));
    QVERIFY(!drive.contains(x));
    QVERIFY(!drive.contains(y));
    QCOMPARE(drive[z].value("trashed").toBool(), false);
    for (const QJsonObject& node : drive) QVERIFY(!node.value("trashed").toBool());
    QVERIFY(waitUntil([&] { return page.page.body() == "empty"; }, 30000));
    QCOMPARE(page.page.emptyKind(), QString("trash"));
  }

  void uploadALocalFile() {
    seed(QJsonObject{{"folders", QJsonArray{"Входящие"}}});
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkpath("Documents/Заметки"));
    QByteArray bytes = QString("строка отчёта\n").repeated(2000).toUtf8();  // several parts' worth
    // A tail that differs from the repeated line makes a lost or misplaced end visible. One line
    // is 26 bytes in UTF-8, so 2000 of them and these 10 bytes come to 52010.
    bytes.append("конец");
    QFile local(home.path() + "/Documents/Заметки/План.txt");
    QVERIFY(local.open(QIODevice::WriteOnly));
    QCOMPARE(local.write(bytes), qint64(bytes.size()));
    // Closing writes out what is still buffered, so the upload reads the complete file.
    local.close();
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    Session session;
    QVERIFY(signIn(session));
    Page& page = *session.page;
    const QString documents = home.path() + "/Documents";
    // Points the picker at the temporary folder instead of the user's own. It has to be set before
    // the upload is clicked, and the path is captured by value.
    page.page.seams().localRoots = [documents](const brimsel::L&) {
      return std::vector<brimsel::LocalRoot>{{"Documents", documents}};
    };
    QVERIFY(page.row("Входящие") >= 0);
    page.page.tapItem(page.row("Входящие"));
    // The title shows that the right folder is open, and "empty" that its load has finished. The
    // upload goes to the folder that is open.
    QVERIFY(waitUntil(
        [&] { return page.page.title() == "Входящие" && page.page.body() == "empty"; }, 30000));

    page.page.uploadClicked();
    QVERIFY(!page.asked("upload").isEmpty());
    page.page.prompt()->answer("files");
    const QVariantMap ask = page.asked("local");
    auto* picker =
        qobject_cast<brimsel::LocalPickerController*>(ask.value("picker").value<QObject*>());
    QVERIFY(picker);
    // Searches the picker's current listing, which changes when a folder is tapped, so the index
    // is looked up again for each tap.
    const auto rowOf = [&](const QString& name) {
      for (std::size_t i = 0; i < picker->listed().size(); ++i) {
        if (picker->listed()[i].name == name) return int(i);
      }
      return -1;
    };
    QVERIFY(rowOf("Заметки") >= 0);
    // Tapping a folder opens it, while tapping a file below selects it. The new listing is read at
    // once, without a wait.
    picker->tap(rowOf("Заметки"));
    QVERIFY(rowOf("План.txt") >= 0);
    picker->tap(rowOf("План.txt"));
    QCOMPARE(picker->selectedCount(), 1);
    picker->upload();
    QVERIFY(page.said("Uploaded: План.txt"));

    QJsonObject uploaded;
    // The server assigns the id during the upload, so the new node has to be found by its name.
    for (const QJsonObject& node : kept()) {
      if (node.value("name").toString() == "План.txt") uploaded = node;
    }
    QCOMPARE(uploaded.value("path").toString(), QString("/Входящие/План.txt"));
    QCOMPARE(uploaded.value("size").toDouble(), double(bytes.size()));
    // The digest was computed from the local bytes before the upload, so equality shows that the
    // parts were joined completely and in order.
    QCOMPARE(uploaded.value("sha256").toString(), sha);
    QCOMPARE(uploaded.value("text").toString(), QString::fromUtf8(bytes));
    QVERIFY(waitUntil([&] { return page.row("План.txt") >= 0; }, 30000));
  }
};

QTEST_GUILESS_MAIN(BrowserEndToEndTest)
#include "browser_e2e_test.moc"
