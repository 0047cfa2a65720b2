#include "platform/migrating_key_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "await.h"
#include "fake_platform.h"
#include "platform/file_key_store.h"
#include "platform/master_key.h"

using brimsel::FileKeyStore;
using brimsel::MigratingKeyStore;
using brimsel::testing::await;
using brimsel::testing::MemoryKeyStore;

namespace {

const QString kMaster = QStringLiteral("bm_master_key");

// The two stores of one device and whether its secret service answers, which
// a test changes between "starts" of the app.
struct Device {
  std::shared_ptr<MemoryKeyStore> service = std::make_shared<MemoryKeyStore>();
  std::shared_ptr<MemoryKeyStore> file = std::make_shared<MemoryKeyStore>();
  bool answers = false;

  // The key store of one start, as the app makes it.
  MigratingKeyStore store() {
    return MigratingKeyStore(service, file, [this]() -> QCoro::Task<bool> { co_return answers; });
  }
  QString masterKey() {
    MigratingKeyStore keys = store();
    const auto key = await(brimsel::auroraMasterKey(keys));
    if (!key || !key->ok()) return QStringLiteral("failed: ") + (key ? key->error().text() : "");
    return key->value();
  }
};

}  // namespace

class MigratingKeyStoreTest : public QObject {
  Q_OBJECT

 private slots:
  // A key made while no secret service answered is still the key once one
  // answers, and moves there only after the service read it back.
  void aKeyInTheFileSurvivesAServiceThatAnswersLater() {
    Device device;
    const QString made = device.masterKey();
    QCOMPARE(made.size(), 44);
    QCOMPARE(device.file->entries[kMaster], made);
    device.answers = true;
    QCOMPARE(device.masterKey(), made);
    QCOMPARE(device.service->entries[kMaster], made);
    QVERIFY(!device.file->entries.count(kMaster));
    QCOMPARE(device.masterKey(), made);
  }

  void aServiceThatKeepsNothingLeavesTheKeyInTheFile() {
    Device device;
    const QString made = device.masterKey();
    device.answers = true;
    device.service->dropWrites = true;
    QCOMPARE(device.masterKey(), made);
    QCOMPARE(device.file->entries[kMaster], made);
    QCOMPARE(device.masterKey(), made);
  }

  // The reverse: a session without the keyring cannot reach the key and says
  // so instead of making a new one; the key is there again with the service.
  void aSessionWithoutTheServiceMakesNoNewKey() {
    Device device;
    device.answers = true;
    const QString made = device.masterKey();
    QCOMPARE(device.service->entries[kMaster], made);
    device.answers = false;
    const QString without = device.masterKey();
    QVERIFY2(without.startsWith("failed: "), qPrintable(without));
    QVERIFY(!device.file->entries.count(kMaster));
    device.answers = true;
    QCOMPARE(device.masterKey(), made);
  }

  void aLockedServiceFallsBackToTheFileCopy() {
    Device device;
    const QString made = device.masterKey();
    device.answers = true;
    device.service->failReads = 1;
    QCOMPARE(device.masterKey(), made);
    device.service->failReads = 1;
    device.file->entries.clear();
    device.service->entries.clear();
    QVERIFY(device.masterKey().startsWith("failed: "));  // no copy: the failure, not a new key
    QVERIFY(device.file->entries.empty() && device.service->entries.empty());
  }

  void removingClearsBothStores() {
    Device device;
    device.answers = true;
    MigratingKeyStore keys = device.store();
    QVERIFY(await(brimsel::auroraSecretWrite(keys, QString("pin")))->ok());
    QCOMPARE(device.service->entries["bm_app_pin"], QString("pin"));
    QVERIFY(await(brimsel::auroraSecretWrite(keys, std::nullopt))->ok());
    QVERIFY(device.service->entries.empty());
    QVERIFY(device.file->entries.empty());
  }

  // The temporary sibling of keys.json is never written through a link.
  void theKeyFileIsNotWrittenThroughALinkedSibling() {
    QTemporaryDir dir;
    const QString victim = dir.path() + "/victim.txt";
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    const QString path = dir.path() + "/keys.json";
    QCOMPARE(::symlink(QFile::encodeName(victim).constData(),
                       QFile::encodeName(path + ".part").constData()),
             0);
    FileKeyStore store(path);
    QVERIFY(store.writeNow(kMaster, QString("k")).ok());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
    QCOMPARE(*store.readNow(kMaster).value(), QString("k"));
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(info.st_mode & 0777, 0600u);
  }
};

QTEST_GUILESS_MAIN(MigratingKeyStoreTest)
#include "migrating_key_store_test.moc"
