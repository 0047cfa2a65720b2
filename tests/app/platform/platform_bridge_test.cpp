/*
 * Checks the calls between the app and its device: the master key and PIN record in a key store,
 * the answers of the platform channel, and copies saved to the Downloads folder. The key cases run
 * the same functions over a store in memory, a key file and the store that joins a service with a
 * file. The channel and most save cases go through a TestPlatform, whose launcher holds prepared
 * answers and records the calls. The full disk cases build a bridge of their own, so that only its
 * downloads folder lies on a small disk. A failure must leave what was stored before as it was.
 */
#include "platform/platform_bridge.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "await.h"
#include "fake_platform.h"
#include "platform/file_key_store.h"
#include "platform/master_key.h"
#include "platform/migrating_key_store.h"
#include "small_disk.h"

using brimsel::AppFolders;
using brimsel::FileKeyStore;
using brimsel::PlatformBridge;
using brimsel::Result;
using brimsel::testing::await;
using brimsel::testing::MemoryKeyStore;
using brimsel::testing::RecordingChannel;
using brimsel::testing::SmallDisk;
using brimsel::testing::TestPlatform;

namespace {

// `bytes` as the whole of the file at `path`.
bool writeWhole(const QString& path, const QByteArray& bytes) {
  // Opening for writing empties an earlier file. The local QFile closes on return, so the caller
  // can open the path again at once.
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

class PlatformBridgeTest : public QObject {
  Q_OBJECT

 private slots:
  // The first call finds no key, makes one and stores it, and the second has to return that same
  // text. 32 bytes are ten groups of three and two bytes over, which makes 11 groups of four
  // Base64 characters: 44.
  void masterKeyIsMadeOnceAndKept() {
    MemoryKeyStore keys;
    const auto first = await(brimsel::auroraMasterKey(keys));
    QVERIFY(first && first->ok());
    const QString key = first->value();
    QCOMPARE(key.size(), 44);
    QCOMPARE(QByteArray::fromBase64(key.toLatin1()).size(), 32);
    QCOMPARE(keys.entries["bm_master_key"], key);
    const auto second = await(brimsel::auroraMasterKey(keys));
    QCOMPARE(second->value(), key);
  }

  // A stored key is not checked for its form or length. Replacing one that looks odd would lose
  // whatever was locked with it.
  void storedMasterKeyIsReturnedAsItIs() {
    MemoryKeyStore keys;
    keys.entries["bm_master_key"] = "not base64 at all";
    QCOMPARE(await(brimsel::auroraMasterKey(keys))->value(), QString("not base64 at all"));
  }

  void appPinRecordIsReadWrittenAndDeleted() {
    MemoryKeyStore keys;
    // A record that is not there is a success without a value, not an error. Writing std::nullopt
    // below brings the store back to that state.
    QVERIFY(!await(brimsel::auroraSecretRead(keys))->value().has_value());
    QVERIFY(await(brimsel::auroraSecretWrite(keys, QString("pin-record")))->ok());
    QCOMPARE(*await(brimsel::auroraSecretRead(keys))->value(), QString("pin-record"));
    QVERIFY(await(brimsel::auroraSecretWrite(keys, std::nullopt))->ok());
    QVERIFY(!await(brimsel::auroraSecretRead(keys))->value().has_value());
  }

  void fileKeyStoreIsPrivateAndKeepsOtherKeys() {
    QTemporaryDir dir;
    // The config folder is not there yet: reading must take that as "no key", and the first write
    // must create the folder.
    FileKeyStore store(dir.path() + "/config/keys.json");
    QVERIFY(!store.readNow("bm_master_key").value().has_value());
    QVERIFY(store.writeNow("bm_master_key", QString("k")).ok());
    QVERIFY(store.writeNow("bm_app_pin", QString("p")).ok());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(dir.path() + "/config/keys.json").constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    QCOMPARE(info.st_mode & 0777, 0600u);
    // Removing one key rewrites the shared file, so the other key is read again afterwards to see
    // that it came through.
    QVERIFY(store.writeNow("bm_app_pin", std::nullopt).ok());
    QCOMPARE(*store.readNow("bm_master_key").value(), QString("k"));
    QVERIFY(!store.readNow("bm_app_pin").value().has_value());
    QVERIFY(!QFile::exists(dir.path() + "/config/keys.json.part"));
  }

  // A key file that is there but unusable is damaged: no new key is ever
  // written over it (the old one may still open the account), and the
  // failure says so.
  void damagedKeyFileFailsInsteadOfMakingANewKey_data() {
    // The first row cannot be parsed, and the others hold the key's name with a value that is no
    // usable text. This differs from a file that is not there, which reads as "no key" and lets a
    // new one be made.
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("no JSON") << QByteArray("{torn");
    QTest::newRow("a number") << QByteArray(R"({"bm_master_key":123})");
    QTest::newRow("empty text") << QByteArray(R"({"bm_master_key":""})");
    QTest::newRow("a list") << QByteArray(R"({"bm_master_key":["a2V5"]})");
    QTest::newRow("null") << QByteArray(R"({"bm_master_key":null})");
    QTest::newRow("an object") << QByteArray(R"({"bm_master_key":{"k":"v"}})");
  }
  void damagedKeyFileFailsInsteadOfMakingANewKey() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QFile file(dir.path() + "/keys.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    FileKeyStore store(dir.path() + "/keys.json");
    const auto key = await(brimsel::auroraMasterKey(store));
    QVERIFY(key && !key->ok());
    // The message carries the path, so that the user can find the damaged file.
    QCOMPARE(key->error().text(), "Bad state: файл ключей повреждён: " + dir.path() + "/keys.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The content must be the same byte for byte, and no .part file may show that a rewrite was
    // begun.
    QCOMPARE(file.readAll(), content);
    QVERIFY(!QFile::exists(dir.path() + "/keys.json.part"));
  }

  // Through the store the app uses, with or without the secret service.
  void aDamagedKeyIsNotReplacedThroughTheMigratingStore() {
    QTemporaryDir dir;
    QFile file(dir.path() + "/keys.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"bm_master_key":123})");
    file.close();
    // Both rounds use the same file, so the second also relies on the first having left it alone.
    // The empty service shows that no new key was made there and that the damaged value was not
    // moved into it.
    for (bool answers : {false, true}) {
      auto service = std::make_shared<MemoryKeyStore>();
      brimsel::MigratingKeyStore keys(service,
                                      std::make_shared<FileKeyStore>(dir.path() + "/keys.json"),
                                      [answers]() -> QCoro::Task<bool> { co_return answers; });
      const auto key = await(brimsel::auroraMasterKey(keys));
      QVERIFY(key && !key->ok());
      QVERIFY(key->error().text().contains("файл ключей повреждён"));
      QVERIFY(service->entries.empty());
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(R"({"bm_master_key":123})"));
  }

  void fileProviderRegisterAnswers_data() {
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QVariant>("answer");  // invalid: no handler
    QTest::addColumn<QVariant>("result");  // invalid: none
    // Only unregistering passes an answer on. When registering, even a good text is dropped.
    QTest::newRow("registering ignores a text") << true << QVariant("id-1") << QVariant();
    QTest::newRow("unregistering passes a text") << false << QVariant("id-1") << QVariant("id-1");
    QTest::newRow("unregistering drops an empty text") << false << QVariant("") << QVariant();
    // QVariant(5) would turn into the text "5" if asked, so this row holds the rule that the type
    // is checked and not converted.
    QTest::newRow("unregistering drops a number") << false << QVariant(5) << QVariant();
    QTest::newRow("no handler") << false << QVariant() << QVariant();
  }

  void fileProviderRegisterAnswers() {
    QFETCH(bool, loggedIn);
    QFETCH(QVariant, answer);
    QFETCH(QVariant, result);
    TestPlatform t;
    // Without an entry the launcher has no handler for the method. The call must still succeed,
    // just without a value.
    if (answer.isValid()) t.launcher->answers["fileProviderRegister"] = answer;
    const auto got = await(t.platform->fileProviderRegister("s2", loggedIn, std::nullopt));
    QVERIFY(got && got->ok());
    QCOMPARE(got->value().has_value(), result.isValid());
    if (result.isValid()) QCOMPARE(*got->value(), result.toString());
    // The arguments are checked in each row, the one without a handler included, since the
    // launcher records the call either way.
    const QVariantMap sent = t.launcher->calls.at(0).arguments.toMap();
    QCOMPARE(sent.value("title").toString(), QString("Brimsel"));
    QCOMPARE(sent.value("logged_in").toBool(), loggedIn);
    QCOMPARE(sent.value("instance").toString(), QString("s2"));
  }

  void deviceNameWithoutHandlerIsNone() {
    TestPlatform t;
    // No handler means no name, not a failure, so the caller can go on without one.
    QVERIFY(!await(t.platform->deviceName())->value().has_value());
    t.launcher->answers["deviceName"] = "Phone";
    QCOMPARE(*await(t.platform->deviceName())->value(), QString("Phone"));
  }

  void savingTwiceLeavesTheSecondCopy() {
    TestPlatform t;
    // One QFile serves both rounds. Truncating and closing it each time makes the source hold
    // exactly the new content before it is copied.
    QFile source(t.dir.path() + "/a.txt");
    for (const QByteArray& content : {QByteArray("first"), QByteArray("second")}) {
      QVERIFY(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
      source.write(content);
      source.close();
      const Result<QString> saved =
          t.platform->saveToAuroraDownloads(source.fileName(), "отчёт.txt");
      QVERIFY(saved.ok());
      // The answer is this fixed word, not the path of the copy.
      QCOMPARE(saved.value(), QString("downloads"));
    }
    QFile copy(t.downloads() + "/Brimsel/отчёт.txt");
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("second"));
    // A single file shows that the second save replaced the first and did not take a name beside
    // it.
    QCOMPARE(QDir(t.downloads() + "/Brimsel").entryList(QDir::Files).size(), 1);
  }

  // A copy that fails leaves the earlier file of that name as it was, and
  // no temporary beside it.
  void aFailedSaveKeepsTheEarlierCopy_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("missing source") << "missing.bin";
    QTest::newRow("a folder as source") << "folder";
  }
  void aFailedSaveKeepsTheEarlierCopy() {
    QFETCH(QString, source);
    TestPlatform t;
    // The folder is made for both rows, but only the second uses it: it exists, yet cannot be
    // copied as a file. missing.bin is not created at all.
    QDir().mkpath(t.dir.path() + "/folder");
    const QString saved = t.downloads() + "/Brimsel/report.bin";
    QDir().mkpath(t.downloads() + "/Brimsel");
    QFile earlier(saved);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier report");
    earlier.close();
    const Result<QString> copied =
        t.platform->saveToAuroraDownloads(t.dir.path() + "/" + source, "report.bin");
    QVERIFY(!copied.ok());
    QVERIFY(copied.error().text().contains("файл не скопирован"));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier report"));
    // Hidden files are listed too, so a temporary whose name begins with a dot would also be
    // found.
    QCOMPARE(QDir(t.downloads() + "/Brimsel").entryList(QDir::Files | QDir::Hidden),
             QStringList{"report.bin"});
  }

  // Saving over an earlier copy on a disk that fills up in the middle of the
  // copy: the copy stops short, so the earlier file stays whole, nothing of
  // the new one is left beside it and the failure names the full disk.
  void aSaveOnAFullDiskKeepsTheEarlierCopy() {
    TestPlatform t;
    // The disk has 65536 bytes. The earlier copy takes 40800, which leaves at most 24736 for a new
    // one of 40800, so the copy starts but cannot finish. Either file alone fits.
    SmallDisk disk(64 * 1024);
    // Where the small disk cannot be mounted the case is skipped with the reason, as it would
    // prove nothing on a disk with room.
    if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
    // Only the downloads folder is on the small disk. The source stays in the test's own
    // directory, so it takes none of the scarce room.
    PlatformBridge bridge(AppFolders{t.dataRoot(), disk.path()}, std::make_shared<MemoryKeyStore>(),
                          std::make_shared<RecordingChannel>());
    QVERIFY(QDir().mkpath(disk.path() + "/Brimsel"));
    const QByteArray earlier(40800, 'o');
    QFile old(disk.path() + "/Brimsel/report.bin");
    QVERIFY(writeWhole(old.fileName(), earlier));
    QFile source(t.dir.path() + "/new.bin");
    QVERIFY(writeWhole(source.fileName(), QByteArray(40800, 'n')));

    const Result<QString> saved = bridge.saveToAuroraDownloads(source.fileName(), "report.bin");
    QVERIFY(!saved.ok());
    QCOMPARE(saved.error().text(),
             QString("Bad state: файл не скопирован: на устройстве нет места"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), earlier);
    // The same QFile is opened again below, and open() fails on a file that is still open.
    old.close();
    QCOMPARE(QDir(disk.path() + "/Brimsel").entryList(QDir::Files | QDir::Hidden),
             QStringList{"report.bin"});
    // With room again the same save goes through.
    QVERIFY(QFile::remove(old.fileName()));
    // With the earlier copy removed, 40800 bytes fit into 65536, so the failed save left nothing
    // behind that still takes up room.
    QVERIFY(bridge.saveToAuroraDownloads(source.fileName(), "report.bin").ok());
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray(40800, 'n'));
  }

  // A disk that takes not a byte more: the save fails before anything of the
  // earlier copy is touched.
  void aSaveOnAFilledDiskFailsAndLeavesNoTemporary() {
    TestPlatform t;
    SmallDisk disk(64 * 1024);
    if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
    PlatformBridge bridge(AppFolders{t.dataRoot(), disk.path()}, std::make_shared<MemoryKeyStore>(),
                          std::make_shared<RecordingChannel>());
    QVERIFY(QDir().mkpath(disk.path() + "/Brimsel"));
    QFile old(disk.path() + "/Brimsel/a.txt");
    QVERIFY(writeWhole(old.fileName(), "earlier"));
    // The disk is filled only after the earlier copy is written, or that copy would find no room
    // itself. The filler lies outside Brimsel, so the listing below still expects a.txt alone.
    QVERIFY(disk.fill("filler") > 0);
    QFile source(t.dir.path() + "/a.txt");
    // Ten bytes are enough to fail here, unlike the case above, where part of the copy still fits.
    QVERIFY(writeWhole(source.fileName(), "a new text"));
    const Result<QString> saved = bridge.saveToAuroraDownloads(source.fileName(), "a.txt");
    QVERIFY(!saved.ok());
    QVERIFY(saved.error().text().contains("на устройстве нет места"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("earlier"));
    QCOMPARE(QDir(disk.path() + "/Brimsel").entryList(QDir::Files | QDir::Hidden),
             QStringList{"a.txt"});
  }

  // A name from the server is one part of a path: nothing lands outside
  // Downloads/Brimsel.
  void savedNamesStayInTheFolder_data() {
    // Slashes, backslashes and colons become underscores, and blanks at the ends are cut.
    // "../../escaped.txt" turns into ".._.._escaped.txt": the dots stay, but without separators
    // they are just part of a file name.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("saved");
    QTest::newRow("climbing out") << "../../escaped.txt"
                                  << ".._.._escaped.txt";
    QTest::newRow("absolute") << "/tmp/x.txt"
                              << "_tmp_x.txt";
    QTest::newRow("backslashes") << "..\\..\\x.txt"
                                 << ".._.._x.txt";
    // There is no separator to replace here, and the name by itself would mean the parent folder,
    // so a default name takes its place. A name of blanks is empty once trimmed and gets the same
    // default.
    QTest::newRow("dot dot") << ".."
                             << "Файл";
    QTest::newRow("blank") << "  "
                           << "Файл";
    QTest::newRow("plain, trimmed") << " Отчёт: 2024.pdf "
                                    << "Отчёт_ 2024.pdf";
  }

  void savedNamesStayInTheFolder() {
    QFETCH(QString, name);
    QFETCH(QString, saved);
    // Each row gets a new platform with its own downloads folder, so the listing can expect
    // exactly one file.
    TestPlatform t;
    QFile source(t.dir.path() + "/source.bin");
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("body");
    source.close();
    QVERIFY(t.platform->saveToAuroraDownloads(source.fileName(), name).ok());
    QCOMPARE(QDir(t.downloads() + "/Brimsel").entryList(QDir::Files | QDir::Hidden),
             QStringList{saved});
    // Downloads itself must hold no file, hidden ones included; the copy belongs one level further
    // down.
    QCOMPARE(QDir(t.downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    QVERIFY(!QFileInfo::exists(t.dir.path() + "/escaped.txt"));
  }

  void savingWithoutDownloadsIsAStateError() {
    // An empty path stands for a device without a downloads folder. Adding "/Brimsel" to it would
    // point at the root of the file system, so the save has to stop with an error first.
    PlatformBridge bridge(AppFolders{"/tmp", ""}, std::make_shared<MemoryKeyStore>(),
                          std::make_shared<RecordingChannel>());
    const Result<QString> saved = bridge.saveToAuroraDownloads("/etc/hostname", "x");
    QVERIFY(!saved.ok());
    QCOMPARE(saved.error().text(), QString("Bad state: нет каталога загрузок"));
  }
};

// No window is needed here, so the tests run without a display.
QTEST_GUILESS_MAIN(PlatformBridgeTest)
#include "platform_bridge_test.moc"
