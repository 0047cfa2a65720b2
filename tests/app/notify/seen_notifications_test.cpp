/*
 * Checks how the ids of notifications already met are recorded in a small JSON file and how that
 * record decides which fetched items are new. kept() is the plain rule for which ids stay, so it
 * is tested with lists alone. fresh() both reads and rewrites the record, so the order of calls
 * within a case matters: a second call sees what the first one stored. The cases that need a file
 * share one temporary directory and use different file names, so that one case's record does not
 * become another's.
 */
#include "notify/seen_notifications.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using brimsel::Json;
using brimsel::SeenNotifications;

namespace {

// The range is half open: ids("d", 10, 280) starts at d10, ends at d279 and has 270 entries.
QStringList ids(const QString& prefix, int from, int to) {
  QStringList out;
  for (int i = from; i < to; ++i) out.append(prefix + QString::number(i));
  return out;
}

// Items are unread unless asked otherwise, so an empty answer from fresh() comes from the record
// and not from the read flag.
Json items(const QStringList& idList, bool read = false) {
  Json out = Json::array();
  for (const QString& id : idList) out.push_back({{"id", id.toStdString()}, {"read", read}});
  return out;
}

// A file that cannot be opened gives "-", which a failed comparison shows apart from an empty
// file.
QString fileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("-");
}

}  // namespace

class SeenNotificationsTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void namedPerInstance() {
    QCOMPARE(SeenNotifications::open("/s", "default").path(),
             QString("/s/notifications_seen.json"));
    QCOMPARE(SeenNotifications::open("/s", "s2").path(), QString("/s/notifications_seen-s2.json"));
  }

  void keptIds_data() {
    QTest::addColumn<QStringList>("departed");
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("room for all") << ids("d", 0, 3) << ids("c", 0, 2)
                                  << ids("d", 0, 3) + ids("c", 0, 2);
    // 300 stored of which 280 left the list, 30 current: 310, the 10 oldest
    // departed go.
    QTest::newRow("oldest departed go")
        << ids("d", 0, 280) << ids("c", 0, 30) << ids("d", 10, 280) + ids("c", 0, 30);
    // 5 + 300 is over the limit of 300 by 5, so the departed ids all go.
    QTest::newRow("current fill it") << ids("d", 0, 5) << ids("c", 0, 300) << ids("c", 0, 300);
    // The limit cuts departed ids only: 320 current ids stay 320.
    QTest::newRow("current never cut") << ids("d", 0, 5) << ids("c", 0, 320) << ids("c", 0, 320);
  }

  void keptIds() {
    QFETCH(QStringList, departed);
    QFETCH(QStringList, current);
    QFETCH(QStringList, kept);
    QCOMPARE(SeenNotifications::kept(departed, current), kept);
  }

  void firstFetchOnlyRecords() {
    // The folder "first" does not exist yet, so saving has to make it as well.
    const SeenNotifications store(dir_.filePath("first/seen.json"));
    QVERIFY(!store.load());
    QVERIFY(store.fresh(items({"1", "2"})).empty());
    QCOMPARE(fileText(store.path()), QString(R"(["1","2"])"));
  }

  void newUnreadItemsAndReadOnesRecorded() {
    const SeenNotifications store(dir_.filePath("later.json"));
    // With a record in place the next fetch is not a first one, so unmet items are answered and
    // not just recorded.
    store.save({"1"});
    const Json current = Json::array({{{"id", 1}, {"read", false}},
                                      {{"id", "2"}, {"read", true}},
                                      {{"id", 3}},
                                      {{"id", "7"}, {"read", false}}});
    // The numeric id 1 matches the stored "1", "2" is read already, and 3 has no read flag and
    // counts as unread. That leaves 3 and "7", passed on in the form they came in.
    const Json fresh = store.fresh(current);
    QCOMPARE(QString::fromStdString(fresh.dump()),
             QString(R"([{"id":3},{"id":"7","read":false}])"));
    QCOMPARE(store.load().value(), QStringList({"1", "2", "3", "7"}));
    // 7 and "7" are one id; a read item that turns unread again stays met.
    const Json again = Json::array({{{"id", 7}}, {{"id", "2"}, {"read", false}}});
    QVERIFY(store.fresh(again).empty());
  }

  void anUnreadableFileCountsAsMissing_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("[\"1\",");
    QTest::newRow("not a list") << QByteArray("{\"ids\":[\"1\"]}");
  }

  void anUnreadableFileCountsAsMissing() {
    QFETCH(QByteArray, content);
    const SeenNotifications store(dir_.filePath("broken.json"));
    QFile file(store.path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    // Nothing is announced, as at a first fetch, and the broken content gives way to a proper
    // list.
    QVERIFY(store.fresh(items({"1", "2"})).empty());
    QCOMPARE(fileText(store.path()), QString(R"(["1","2"])"));
  }

  void moreThanTheLimitOfCurrentIdsIsNotPostedAgain() {
    const SeenNotifications store(dir_.filePath("many.json"));
    const QStringList current = ids("n", 0, 310);
    QVERIFY(store.fresh(items(current)).empty());
    QCOMPARE(store.load()->size(), 310);
    // Cutting to the last 300 would make n0 to n9 look new at every fetch.
    QVERIFY(store.fresh(items(current)).empty());
    QVERIFY(store.fresh(items(current)).empty());
  }

  void anIdTakesItsTextForm() {
    const SeenNotifications store(dir_.filePath("numbers.json"));
    QFile file(store.path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Numbers in the file are turned into text on loading, so they compare equal to ids that came
    // as strings.
    file.write("[7, \"8\", 9.5]");
    file.close();
    QCOMPARE(store.load().value(), QStringList({"7", "8", "9.5"}));
  }
};

QTEST_GUILESS_MAIN(SeenNotificationsTest)
#include "seen_notifications_test.moc"
