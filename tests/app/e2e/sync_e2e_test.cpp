// The Sync tab's backends over the real core library and the devserver
// (loopback only): a folder added from the tab syncs to the device, an
// exclusion is stored and a refused one leaves the list, and offline
// favourites switch on.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include "await.h"
#include "fake_platform.h"
#include "l10n/l.h"
#include "real_core.h"
#include "servers/servers.h"
#include "shell/app_start.h"
#include "state/app_state.h"
#include "synctab/ignore_editor.h"
#include "synctab/offline_favorites_tile.h"
#include "synctab/sync_folder_picker.h"
#include "synctab/sync_page.h"

using brimsel::Json;
using brimsel::Params;
using brimsel::Servers;
using brimsel::testing::await;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;

class SyncEndToEndTest : public QObject {
  Q_OBJECT

  QProcess server_;
  QString address_;
  std::unique_ptr<brimsel::L> en_ = brimsel::L::lookup("en");

  // Signs a fresh registry in to the devserver; its app state, or null.
  brimsel::AppState* signedIn(TestPlatform& t, std::unique_ptr<Servers>& servers) {
    return brimsel::testing::signedInServers(t, QStringLiteral(BM_FFI_LIB), address_, servers);
  }

  static std::string rootId(brimsel::AppState* state) {
    const auto storages = await(state->channel().call("list_remote"), 30000);
    if (!storages || !storages->ok()) return {};
    for (const Json& s : storages->value()["value"]) {
      if (s.value("kind", "") == "personal") return s.value("root_id", "");
    }
    return {};
  }

  // A server folder under the root holding one small file; its id.
  static std::string folderWithFile(brimsel::AppState* state, const std::string& root,
                                    const QString& localFile) {
    Params folder = Params::object();
    folder["parent_id"] = root;
    folder["name"] = "Проекты";
    const auto made = await(state->channel().call("create_folder", folder), 30000);
    if (!made || !made->ok()) return {};
    const std::string id = made->value().value("id", "");
    QFile file(localFile);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write("план на неделю\n");
    file.close();
    Params upload = Params::object();
    upload["parent_id"] = id;
    upload["path"] = localFile.toStdString();
    const auto sent = await(state->channel().call("upload_file", upload), 30000);
    return sent && sent->ok() ? id : std::string();
  }

  // The pair of the state kept for `remoteId`, or null.
  static Json pairFor(brimsel::AppState* state, const std::string& remoteId) {
    for (const Json& pair : state->pairs().valueOr(Json::array()))
      if (pair.value("remote_root_id", "") == remoteId) return pair;
    return nullptr;
  }

  // Adds the folder "Проекты" from the Sync tab through its picker; its pair.
  Json addFromTheTab(brimsel::AppState* state, const std::string& folderId) {
    brimsel::SyncPageController page;
    page.setCatalogue(en_.get());
    page.setAppState(state);
    QPointer<brimsel::SyncFolderPickerController> picker;
    connect(&page, &brimsel::SyncPageController::pickerRequested, this,
            [&](brimsel::SyncFolderPickerController* p) { picker = p; });
    auto adding = page.addFolder();
    if (!waitUntil([&] { return picker && picker->body() == "places"; }, 30000)) return nullptr;
    picker->openPlace(0);
    if (!waitUntil([&] { return picker->body() == "folders"; }, 30000)) return nullptr;
    for (int row = 0; row < picker->folders()->count(); ++row) {
      if (picker->folders()->get(row).value("id").toString().toStdString() == folderId)
        picker->chooseFolder(row);
    }
    if (!await(std::move(adding), 30000)) return nullptr;
    waitUntil([&] { return !pairFor(state, folderId).is_null(); }, 10000);
    return pairFor(state, folderId);
  }

 private slots:
  void initTestCase() {
    server_.setProgram(QStringLiteral("python3"));
    server_.setArguments(
        {QStringLiteral(BM_SOURCE_DIR "/tools/devserver"), QStringLiteral("--exit-on-stdin-eof")});
    server_.start();
    QVERIFY(server_.waitForStarted(10000));
    QVERIFY(waitUntil([&] { return server_.canReadLine(); }, 30000));
    const QJsonObject info = QJsonDocument::fromJson(server_.readLine()).object();
    address_ = "http://127.0.0.1:" + QString::number(info.value("http").toInt());
  }

  void cleanupTestCase() {
    server_.closeWriteChannel();
    server_.terminate();
    server_.waitForFinished(10000);
  }

  // A folder added from the Sync tab arrives in the documents folder, and its
  // row comes to "Everything is in sync" with the file counted.
  void aFolderAddedFromTheTabSyncs() {
    TestPlatform t;
    std::unique_ptr<Servers> servers;
    brimsel::AppState* state = signedIn(t, servers);
    QVERIFY(state);
    const std::string root = rootId(state);
    QVERIFY(!root.empty());
    const std::string folder = folderWithFile(state, root, t.dir.path() + "/план.txt");
    QVERIFY(!folder.empty());
    const Json pair = addFromTheTab(state, folder);
    QVERIFY(!pair.is_null());
    const QString local = QString::fromStdString(pair.value("local_path", ""));
    QCOMPARE(local, t.documents() + "/Проекты");
    QVERIFY(waitUntil([&] { return QFileInfo::exists(local + "/план.txt"); }, 60000));
    brimsel::SyncPageController page;
    page.setCatalogue(en_.get());
    page.setAppState(state);
    QVERIFY(waitUntil(
        [&] {
          const QString subtitle =
              page.pairs()->count() ? page.pairs()->get(0).value("subtitle").toString() : QString();
          return subtitle.startsWith("Everything is in sync") && subtitle.endsWith("· 1 file");
        },
        60000));
  }

  // An exclusion is stored with the pair; one with a path is refused by the
  // core and the list stays.
  void anExclusionIsStoredAndAPathRefused() {
    TestPlatform t;
    std::unique_ptr<Servers> servers;
    brimsel::AppState* state = signedIn(t, servers);
    QVERIFY(state);
    const std::string root = rootId(state);
    const std::string folder = folderWithFile(state, root, t.dir.path() + "/план.txt");
    QVERIFY(!folder.empty());
    const Json pair = addFromTheTab(state, folder);
    QVERIFY(!pair.is_null());
    brimsel::IgnoreEditorController editor(state, pair);
    editor.setInput(" *.bak ");
    editor.add();
    QVERIFY(waitUntil([&] { return !editor.busy(); }, 30000));
    QVERIFY2(editor.error().isEmpty(), qPrintable(editor.error()));
    QCOMPARE(editor.masks(), QStringList{"*.bak"});
    QVERIFY(waitUntil(
        [&] { return pairFor(state, folder).value("ignore", Json::array()) == Json{"*.bak"}; },
        10000));
    editor.setInput("logs/old");
    editor.add();
    QVERIFY(waitUntil([&] { return !editor.busy(); }, 30000));
    QVERIFY2(editor.error().contains("logs/old"), qPrintable(editor.error()));
    QCOMPARE(editor.masks(), QStringList{"*.bak"});
    QVERIFY(pairFor(state, folder).value("ignore", Json::array()) == Json{"*.bak"});
  }

  // The favourites tile switches offline copies on and counts them.
  void offlineFavoritesSwitchOn() {
    TestPlatform t;
    std::unique_ptr<Servers> servers;
    brimsel::AppState* state = signedIn(t, servers);
    QVERIFY(state);
    brimsel::OfflineFavoritesTileController tile;
    tile.setCatalogue(en_.get());
    tile.setAppState(state);
    QVERIFY(waitUntil([&] { return tile.count().has_value(); }, 30000));
    QVERIFY(!tile.on());
    QVERIFY(tile.canChange());
    QVERIFY(await(tile.set(true), 60000));
    QVERIFY2(tile.error().isEmpty(), qPrintable(tile.error()));
    QVERIFY(state->offlineFavoritesOn());
    QVERIFY(tile.on());
    QVERIFY2(tile.subtitle().startsWith("On this device: "), qPrintable(tile.subtitle()));
  }
};

QTEST_GUILESS_MAIN(SyncEndToEndTest)
#include "sync_e2e_test.moc"
