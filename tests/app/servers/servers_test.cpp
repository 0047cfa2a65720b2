/*
 * Checks the registry of servers: reading and writing servers.json, adding, switching and removing
 * entries, and keeping an entry in step with the status its instance reports. Most tests build a
 * Servers over a temporary data root, await load, and then await each operation before looking at
 * the entries, the file or the requests that FakeCore recorded. A removal signs out of the
 * instance's storages first, then drops the entry and queues its folder in pendingDelete, which a
 * later load works off. Several tests set up a hostile file system, with a FIFO, a planted link or
 * a full disk, to show what a load or save leaves alone.
 */
#include "servers/servers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "await.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "servers/instance_file_name.h"
#include "servers/registry_file.h"
#include "shell/app_start.h"
#include "small_disk.h"
#include "state/app_state.h"

using brimsel::AppState;
using brimsel::Json;
using brimsel::RegistryContent;
using brimsel::ServerEntry;
using brimsel::Servers;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// A missing file and an empty one both give empty bytes. The reading test relies on this: its
// "missing" row expects empty bytes afterwards, so a file created by the load would show.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY leaves only this helper; the calling test goes on with the failure recorded.
// The file is flushed and closed when it goes out of scope.
void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Keeps the order of the entries, so comparisons with it check the order as well as the set.
QStringList idsOf(const Servers& servers) {
  QStringList ids;
  for (const ServerEntry& entry : servers.entries()) ids.append(entry.instance);
  return ids;
}

// With no storages there is nothing to sign out of, so a removal under this answer needs no reply
// to remove_storage.
const Json kNoStorages = {{"ok", true}, {"result", {{"storages", Json::array()}}}};

}  // namespace

class ServersTest : public QObject {
  Q_OBJECT

  FakeCore fake_;

  // Returns the registry unloaded, so that a test can put a file in place or set answers before it
  // calls load.
  std::unique_ptr<Servers> registry(TestPlatform& t) {
    return std::make_unique<Servers>(brimsel::appStateFactory(t.context),
                                     Servers::defaultRegistry(t.dataRoot()), t.platform);
  }

 private slots:
  void init() {
    fake_.reset();
    fake_.set("status", kNoStorages);
  }

  void fileTextIsExact() {
    RegistryContent content;
    content.active = "s2";
    content.entries = {ServerEntry{"default", "", "", ""}, ServerEntry{"s2", "", "", ""}};
    content.pendingDelete = QStringList{"s3"};
    // Compared byte for byte: key order, no blanks, and empty fields written out instead of left
    // off.
    QCOMPARE(brimsel::writeRegistry(content),
             QByteArray("{\"active\":\"s2\",\"servers\":[{\"instance\":\"default\",\"title\":\"\","
                        "\"server\":\"\",\"user\":\"\"},{\"instance\":\"s2\",\"title\":\"\","
                        "\"server\":\"\",\"user\":\"\"}],\"pending_delete\":[\"s3\"]}"));
  }

  void reading_data() {
    QTest::addColumn<QByteArray>("file");  // empty: no file
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("active");
    QTest::newRow("missing") << QByteArray() << QStringList{"default"} << "default";
    QTest::newRow("malformed") << QByteArray("{\"active\":") << QStringList{"default"} << "default";
    QTest::newRow("not an object") << QByteArray("[1]") << QStringList{"default"} << "default";
    QTest::newRow("servers not a list")
        << QByteArray("{\"active\":\"s2\",\"servers\":5}") << QStringList{"default"} << "default";
    // An id names a folder of the data root: only instance ids are kept,
    // and a kept one stands in for an active id that was dropped.
    QTest::newRow("no, empty, null and number instances are dropped")
        << QByteArray(
               "{\"active\":\"null\",\"servers\":[{\"title\":\"A\"},{\"instance\":\"\"},"
               "{\"instance\":null,\"title\":[\"a\"]},{\"instance\":5},7,{\"instance\":\"s2\"}]}")
        << QStringList{"s2"} << "s2";
    QTest::newRow("a path as instance")
        << QByteArray(
               "{\"active\":\"../escape\",\"servers\":[{\"instance\":\"../escape\"},"
               "{\"instance\":\"default\",\"user\":\"anna\"}]}")
        << QStringList{"default"} << "default";
    // Of six names only s10 passes: s1, a leading zero, a capital S, a plain word and a dot are
    // all refused. The active id s1 goes with its entry, so s10 becomes active.
    QTest::newRow("names that are no instance ids")
        << QByteArray(
               "{\"active\":\"s1\",\"servers\":[{\"instance\":\"s1\"},{\"instance\":\"s02\"},"
               "{\"instance\":\"S3\"},{\"instance\":\"work\"},{\"instance\":\".\"},"
               "{\"instance\":\"s10\"}]}")
        << QStringList{"s10"} << "s10";
    // The list is never left empty: when no entry survives, a single default one takes its place.
    QTest::newRow("nothing valid: default")
        << QByteArray("{\"active\":\"..\",\"servers\":[{\"instance\":\"..\"}]}")
        << QStringList{"default"} << "default";
    // The first entry in file order replaces an unknown active id, even though default is also
    // listed.
    QTest::newRow("unknown active")
        << QByteArray(
               "{\"active\":\"s9\",\"servers\":[{\"instance\":\"s2\"},{\"instance\":\"default\"}]}")
        << QStringList{"s2", "default"} << "s2";
  }

  void reading() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, ids);
    QFETCH(QString, active);
    TestPlatform t;
    const QString path = Servers::defaultRegistry(t.dataRoot());
    // Only the "missing" row has empty bytes, and for it the path stays without a file.
    if (!file.isEmpty()) writeAll(path, file);
    auto servers = registry(t);
    QVERIFY(await(servers->load()));
    QCOMPARE(idsOf(*servers), ids);
    QCOMPARE(servers->active(), active);
    QVERIFY(servers->appState());
    // The state has to belong to the corrected active id, not to the one the file named.
    QCOMPARE(servers->appState()->instanceId(), active);
    QCOMPARE(readAll(path), file);  // loading alone writes nothing
  }

  // A FIFO in the file's place is refused at once instead of holding the
  // start until someone writes to it. (A guard writes after 20 s, so that a
  // load that waits ends and fails the test instead of hanging it.)
  void aFifoInPlaceOfTheFileDoesNotBlock() {
    TestPlatform t;
    const QString path = Servers::defaultRegistry(t.dataRoot());
    QVERIFY(QDir().mkpath(t.dataRoot()));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::atomic<bool> loaded{false};
    std::atomic<bool> unblocked{false};
    std::thread guard([&] {
      // 200 steps of 100 ms make the 20 s. Polling the flag in short steps lets the guard end soon
      // after a load that did not wait.
      for (int i = 0; i < 200 && !loaded; ++i) std::this_thread::sleep_for(100ms);
      if (loaded) return;
      unblocked = true;
      // Opening the write end releases a reader that is blocked opening the FIFO, and closing it
      // at once gives that reader an end of file.
      const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
      if (fd >= 0) ::close(fd);
    });
    auto servers = registry(t);
    const bool done = await(servers->load());
    loaded = true;
    // The join comes before any check, because a failed QVERIFY returns from the test and
    // destroying a thread that is still joinable ends the program.
    guard.join();
    QVERIFY(done);
    QVERIFY2(!unblocked, "the load waited on the FIFO");
    QCOMPARE(idsOf(*servers), QStringList{"default"});
    QCOMPARE(servers->active(), QString("default"));
  }

  void entryFieldsReadLeniently() {
    // Numbers and booleans become their text and null becomes empty. The id is not judged here:
    // "7" is kept, while a load of the registry drops entries with such ids.
    const ServerEntry entry = ServerEntry::fromJson(
        Json{{"instance", 7}, {"title", nullptr}, {"server", "h"}, {"user", true}});
    QCOMPARE(entry, (ServerEntry{"7", "", "h", "true"}));
  }

  void addSkipsTakenIdsAndExistingFolders() {
    TestPlatform t;
    auto servers = registry(t);
    QVERIFY(await(servers->load()));
    QCOMPARE(*await(servers->add()), QString("s2"));
    QCOMPARE(*await(servers->add()), QString("s3"));
    // A pending id stays taken: its folder is still to be deleted, and a new server under the same
    // id would lose its files with it.
    QVERIFY(await(servers->remove("s3"))->ok());  // s3 waits in pendingDelete
    QCOMPARE(servers->pendingDelete(), QStringList{"s3"});
    QCOMPARE(*await(servers->add()), QString("s4"));
    QVERIFY(await(servers->remove("s4"))->ok());
    // No entry knows s5, but its folder exists. With s2 listed, s3 and s4 pending and s5 on disk,
    // the first free id is s6.
    QDir().mkpath(t.dataRoot() + "/s5");
    QCOMPARE(*await(servers->add()), QString("s6"));
    QCOMPARE(servers->active(), QString("s6"));
    QCOMPARE(idsOf(*servers), (QStringList{"default", "s2", "s6"}));
  }

  void savesNeverOverlapAndTheLastWins() {
    TestPlatform t;
    auto servers = registry(t);
    QVERIFY(await(servers->load()));
    // The writer holds shared pointers because these locals are destroyed before servers, which
    // was declared earlier and keeps the writer. References could dangle if a write were still
    // running then.
    auto busy = std::make_shared<std::atomic<int>>(0);
    auto overlap = std::make_shared<std::atomic<bool>>(false);
    auto order = std::make_shared<QStringList>();
    auto mutex = std::make_shared<std::mutex>();
    servers->setWriter([busy, overlap, order, mutex](const QString& path, const QByteArray& bytes) {
      // The counter is above one only if another write is inside the writer at the same moment.
      // The sleep below stretches each write so that an overlap has time to show.
      if (++*busy > 1) *overlap = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      {
        // Guards the list even if writes do overlap, so such a fault shows in the flag and not as
        // a data race on the list.
        std::lock_guard lock(*mutex);
        order->append(QString::fromStdString(Json::parse(bytes.toStdString())["active"]));
      }
      QDir().mkpath(QFileInfo(path).absolutePath());
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      file.write(bytes);
      --*busy;
      return brimsel::Result<void>();
    });
    // All three start before any is awaited, so their saves are requested close together and have
    // to queue.
    auto a = servers->add();
    auto b = servers->add();
    auto c = servers->add();
    QVERIFY(await(std::move(a)));
    QVERIFY(await(std::move(b)));
    QVERIFY(await(std::move(c)));
    QVERIFY(!*overlap);
    // Each add makes its server active, so the active id tells which save wrote the bytes. Three
    // ids in order mean that no save was skipped or overtaken.
    QCOMPARE(*order, (QStringList{"s2", "s3", "s4"}));
    const Json stored = Json::parse(readAll(servers->file()).toStdString());
    QCOMPARE(QString::fromStdString(stored["active"]), QString("s4"));
    // The default entry and the three added ones.
    QCOMPARE(stored["servers"].size(), size_t(4));
  }

  // A registry written on a full disk: the earlier servers.json stays as it
  // was and no ".part" is left beside it.
  void aSaveOnAFullDiskKeepsTheEarlierRegistry() {
    TestPlatform t;
    brimsel::testing::SmallDisk disk(64 * 1024);
    // Where the small disk cannot be mounted the test is skipped with the reason, not failed.
    if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
    const QString file = disk.path() + "/servers.json";
    auto servers = std::make_unique<Servers>(brimsel::appStateFactory(t.context), file, t.platform);
    QVERIFY(await(servers->load()));
    QVERIFY(await(servers->add()));
    // The good copy has to be on the disk before the disk is filled, or there would be no earlier
    // registry to keep.
    QVERIFY(waitUntil([&] { return readAll(file).contains("\"s2\""); }));
    const QByteArray earlier = readAll(file);
    QVERIFY(disk.fill("filler") > 0);
    // The add still completes although its save finds no room; only the file stays behind, without
    // the new server.
    QVERIFY(await(servers->add()));
    QCOMPARE(readAll(file), earlier);
    // Hidden files are listed too, so a temporary left under a dotted name would also show.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"filler", "servers.json"}));
  }

  // A link planted where the registry's temporary goes is removed, never
  // written through: the file it points at keeps its bytes.
  void aSaveIsNotWrittenThroughALinkedSibling() {
    TestPlatform t;
    const QString victim = t.dir.path() + "/victim.txt";
    writeAll(victim, "keep me");
    const QString file = t.dir.path() + "/data/servers.json";
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    // The link has the temporary's name and points at the victim, so a plain open for writing
    // would follow it and truncate the victim.
    QCOMPARE(::symlink(QFile::encodeName(victim).constData(),
                       QFile::encodeName(file + ".part").constData()),
             0);
    auto servers = std::make_unique<Servers>(brimsel::appStateFactory(t.context), file, t.platform);
    QVERIFY(await(servers->load()));
    QVERIFY(await(servers->add()));
    QVERIFY(waitUntil([&] { return readAll(file).contains("\"s2\""); }));
    QCOMPARE(readAll(victim), QByteArray("keep me"));
    // Had the link been kept and renamed into place, the registry itself would now be a link to
    // the victim.
    QVERIFY(!QFileInfo(file).isSymLink());
    // exists follows links and is false for a dangling one, so the link itself is asked about
    // separately.
    QVERIFY(!QFileInfo::exists(file + ".part") && !QFileInfo(file + ".part").isSymLink());
  }

  void switchingToTheActiveOrAnUnknownIdWritesNothing() {
    TestPlatform t;
    auto servers = registry(t);
    QVERIFY(await(servers->load()));
    // The same pointer afterwards shows that the state was not rebuilt, which would throw away
    // what it had loaded.
    AppState* before = servers->appState();
    QVERIFY(await(servers->switchTo("default")));
    QVERIFY(await(servers->switchTo("s7")));
    // No file existed at the start and load writes none, so a file here could only come from a
    // needless save.
    QVERIFY(!QFile::exists(servers->file()));
    QCOMPARE(servers->appState(), before);
  }

  void pendingDeletesRemoveOnlyInstanceFolders() {
    TestPlatform t;
    const QString root = t.dataRoot();
    QTemporaryDir outside;
    writeAll(outside.path() + "/keep.txt", "outside");
    writeAll(root + "/s9/data.bin", "gone");
    writeAll(root + "/default/settings.json", "{}");
    writeAll(root + "/sub/inner/file", "kept");
    // A link inside the root that leads to a folder outside it: a recursive delete that followed
    // it would take keep.txt.
    QVERIFY(QFile::link(outside.path(), root + "/link"));
    // Joined to the root, the empty name and "." mean the root itself and ".." its parent.
    // "sub/inner" is a nested path and default is still listed. Only s9 is both an instance id and
    // a folder to delete; s10 has no folder.
    writeAll(root + "/servers.json",
             "{\"active\":\"default\",\"servers\":[{\"instance\":\"default\"}],"
             "\"pending_delete\":[\"\",\".\",\"..\",\"sub/"
             "inner\",\"link\",\"default\",\"s9\",\"s10\"]}");
    auto servers = registry(t);
    QVERIFY(await(servers->load()));
    // The deletion is part of load: the folder is gone by the time load has finished.
    QVERIFY(!QFile::exists(root + "/s9"));
    QVERIFY(QFile::exists(root + "/default/settings.json"));
    QVERIFY(QFile::exists(root + "/sub/inner/file"));
    QVERIFY(QFileInfo(root + "/link").isSymLink());
    QVERIFY(QFile::exists(outside.path() + "/keep.txt"));
    // Refused names and the absent s10 leave the list along with s9, so they are not tried again
    // at the next start. Unlike a plain load, this one rewrites the file.
    QVERIFY(servers->pendingDelete().isEmpty());
    QVERIFY(readAll(root + "/servers.json").endsWith("\"pending_delete\":[]}"));
  }

  void removalFailsWhenTheStatusCannotBeRead() {
    TestPlatform t;
    auto servers = registry(t);
    QVERIFY(await(servers->load()));
    QCOMPARE(*await(servers->add()), QString("s2"));
    QVERIFY(await(servers->switchTo("default")));
    // Only the status of s2 fails; default, which is active again, still gets the answer from
    // init.
    fake_.set("status|instance=s2", {{"ok", false}, {"error", "ядро не отвечает"}});
    const auto removed = await(servers->remove("s2"));
    QVERIFY(removed && !removed->ok());
    QCOMPARE(removed->error().text(), QString("ядро не отвечает"));
    QCOMPARE(idsOf(*servers), (QStringList{"default", "s2"}));
    QVERIFY(servers->pendingDelete().isEmpty());
    // The storage keys come from the status. Without it the removal cannot know what to sign out
    // of, so it stops before any sign-out and leaves the entry and the folder queue as they were.
    QVERIFY(fake_.requests("remove_storage").empty());
  }

  void removalSignsOutOfEachStorage() {
    TestPlatform t;
    auto servers = registry(t);
    QVERIFY(await(servers->load()));
    QCOMPARE(*await(servers->add()), QString("s2"));
    // The text in the middle is no storage object; it is passed over and does not end the walk, so
    // k2 is still reached.
    fake_.set(
        "status|instance=s2",
        {{"ok", true},
         {"result", {{"storages", Json::array({{{"key", "k1"}}, "junk", {{"key", "k2"}}})}}}});
    fake_.set("remove_storage", {{"ok", true}});
    // Forgets the requests recorded so far but keeps the answers set above, so what is counted
    // below comes from the removal.
    fake_.clear();
    const auto removed = await(servers->remove("s2"));  // the active one
    QVERIFY(removed && removed->ok());
    const auto signOuts = fake_.requests("remove_storage");
    QCOMPARE(signOuts.size(), size_t(2));
    // Sign-outs go in the order of the status, one per key, and each carries the instance so that
    // the core acts on s2 and not on the active server.
    QCOMPARE(QString::fromStdString(signOuts[0]),
             QString("{\"cmd\":\"remove_storage\",\"storage_key\":\"k1\",\"instance\":\"s2\"}"));
    QCOMPARE(QString::fromStdString(signOuts[1]),
             QString("{\"cmd\":\"remove_storage\",\"storage_key\":\"k2\",\"instance\":\"s2\"}"));
    QCOMPARE(idsOf(*servers), QStringList{"default"});
    QCOMPARE(servers->active(), QString("default"));
    QCOMPARE(servers->appState()->instanceId(), QString("default"));
    // The removal only queues the folder; deleting it is left to a load.
    QCOMPARE(servers->pendingDelete(), QStringList{"s2"});
    // The removed instance is unregistered (the new active one registers itself too).
    bool unregistered = false;
    for (const auto& call : t.launcher->callsOf("fileProviderRegister")) {
      const QVariantMap arguments = call.arguments.toMap();
      // A missing logged_in also reads as false through toBool, so either form counts as
      // unregistering.
      if (arguments.value("instance") == "s2" && !arguments.value("logged_in").toBool()) {
        unregistered = true;
      }
    }
    QVERIFY(unregistered);
    // The await only shows that the call finished; the next line shows that the single remaining
    // entry was not dropped.
    QVERIFY(await(servers->remove("default")));  // the last one stays
    QCOMPARE(idsOf(*servers), QStringList{"default"});
  }

  void failedSignOutKeepsTheEntry() {
    TestPlatform t;
    auto servers = registry(t);
    QVERIFY(await(servers->load()));
    QCOMPARE(*await(servers->add()), QString("s2"));
    QVERIFY(await(servers->switchTo("default")));
    // Set after the add and the switch, so that those ran with the empty status and only the
    // removal finds k1.
    fake_.set("status|instance=s2",
              {{"ok", true}, {"result", {{"storages", Json::array({{{"key", "k1"}}})}}}});
    const std::string refusal = "К этому серверу привязаны папки синхронизации.";
    fake_.set("remove_storage", {{"ok", false}, {"error", refusal}});
    const auto removed = await(servers->remove("s2"));
    QVERIFY(removed && !removed->ok());
    QCOMPARE(removed->error().text(), QString::fromStdString(refusal));
    // The entry goes only after the sign-out succeeds. Dropping it earlier would leave a signed-in
    // storage that no row leads to.
    QCOMPARE(idsOf(*servers), (QStringList{"default", "s2"}));
    QCOMPARE(servers->active(), QString("default"));
  }

  void entryFollowsTheStatus() {
    TestPlatform t;
    auto servers = registry(t);
    const Json signedIn = {{"ok", true},
                           {"result",
                            {{"storages", Json::array({{{"key", "k"},
                                                        {"server", "https://drive.example.org/"},
                                                        {"branding", {{"title", "  Acme  "}}},
                                                        {"user", "storage-user"},
                                                        {"logged_in", true}}})},
                             {"login", {{"user", "anna"}}}}}};
    fake_.set("status", signedIn);
    QVERIFY(await(servers->load()));
    // The status can arrive after load is done, so the entry is waited for.
    QVERIFY(waitUntil([&] { return !servers->entries().front().user.isEmpty(); }));
    // The title is trimmed, the address loses its scheme and its closing slash, and the login's
    // user wins over the storage's "storage-user".
    QCOMPARE(servers->entries().front(),
             (ServerEntry{"default", "Acme", "drive.example.org", "anna"}));
    QVERIFY(waitUntil([&] { return QFile::exists(servers->file()); }));

    // This storage has no branding, no user and no logged_in, and the answer has no login part.
    const Json signedOut = {
        {"ok", true}, {"result", {{"storages", Json::array({{{"server", "http://other.org"}}})}}}};
    fake_.set("status", signedOut);
    QVERIFY(await(servers->appState()->refresh()));
    // The title falls back to the new address, while the user stays anna: a status without a user
    // does not wipe the one already known.
    QCOMPARE(servers->entries().front(),
             (ServerEntry{"default", "other.org", "other.org", "anna"}));
    QVERIFY(await(servers->save()));  // the queued writes end before the folder goes
  }

  // Adding a server and signing in as a user already on the list goes back
  // to that entry: the new instance signs out and goes, no second row.
  void signingInAgainAsAListedUserSwitchesToTheListedEntry() {
    TestPlatform t;
    auto servers = registry(t);
    // Builds the status of an instance with one signed-in storage, giving the same user in the
    // storage and in the login.
    auto signedIn = [](const char* key, const char* server, const char* user) {
      return Json{
          {"ok", true},
          {"result",
           {{"storages",
             Json::array(
                 {{{"key", key}, {"server", server}, {"user", user}, {"logged_in", true}}})},
            {"login", {{"user", user}}}}}};
    };
    fake_.set("status", signedIn("k1", "https://drive.example.org", "anna"));
    QVERIFY(await(servers->load()));
    // The default entry must carry its address and user before another instance signs in, as the
    // later comparison is made against them.
    QVERIFY(waitUntil([&] { return servers->entries().front().user == "anna"; }));
    // Another user on the same server is a server of its own.
    fake_.set("status|instance=s2", signedIn("k2", "https://drive.example.org/", "boris"));
    QCOMPARE(*await(servers->add()), QString("s2"));
    QVERIFY(await(servers->appState()->refresh()));
    QCOMPARE(idsOf(*servers), (QStringList{"default", "s2"}));
    QCOMPARE(servers->entries().back().user, QString("boris"));

    // Written without a scheme and with a slash, this address still reduces to drive.example.org.
    // Together with anna it equals the default entry.
    fake_.set("status|instance=s3", signedIn("k3", "drive.example.org/", "anna"));
    fake_.set("remove_storage", {{"ok", true}});
    fake_.clear();
    QCOMPARE(*await(servers->add()), QString("s3"));
    // The new instance's own first status may already have removed the duplicate, and appState
    // would then belong to default. A refresh is needed only while three entries remain.
    if (servers->entries().size() == 3) QVERIFY(await(servers->appState()->refresh()));
    QVERIFY(waitUntil([&] { return servers->entries().size() == 2; }));
    QCOMPARE(idsOf(*servers), (QStringList{"default", "s2"}));
    // The active server becomes the entry that matched, not the neighbour s2.
    QCOMPARE(servers->active(), QString("default"));
    QCOMPARE(servers->appState()->instanceId(), QString("default"));
    QCOMPARE(servers->pendingDelete(), QStringList{"s3"});
    const auto signOuts = fake_.requests("remove_storage");
    // Only the new instance's k3 is signed out. A sign-out of k1 would end the very session the
    // user is sent back to.
    QCOMPARE(signOuts.size(), size_t(1));
    QCOMPARE(QString::fromStdString(signOuts[0]),
             QString("{\"cmd\":\"remove_storage\",\"storage_key\":\"k3\",\"instance\":\"s3\"}"));
    QVERIFY(await(servers->save()));
  }

  void instanceFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default keeps the name") << "photo_upload.json"
                                            << "default"
                                            << "photo_upload.json";
    QTest::newRow("before the dot") << "photo_upload.json"
                                    << "s2"
                                    << "photo_upload-s2.json";
    // The suffix goes before the last dot only, so "a.b.c" for s3 keeps "a.b" whole and the ending
    // ".c" stays last.
    QTest::newRow("last dot") << "a.b.c"
                              << "s3"
                              << "a.b-s3.c";
    // With no ending to keep, the suffix simply goes at the end.
    QTest::newRow("no dot") << "lockfile"
                            << "s2"
                            << "lockfile-s2";
  }

  void instanceFileNames() {
    QFETCH(QString, name);
    QFETCH(QString, instance);
    QFETCH(QString, expected);
    QCOMPARE(brimsel::instanceFileName(name, instance), expected);
  }
};

QTEST_GUILESS_MAIN(ServersTest)
#include "servers_test.moc"
