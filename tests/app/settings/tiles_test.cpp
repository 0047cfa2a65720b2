/*
 * Checks the cache tile, the usage tile and the column of policy notices on the Settings page. The
 * cache tests fill real temporary folders and combine their size with the bytes the fake core
 * reports, since the tile shows and clears the two together. The tiles measure and fetch in the
 * background once a state is attached, so the tests wait before they compare. A reply must be in
 * the fake before the step that asks for it. The notice tests replace the opener with a recorder,
 * so no address is really opened.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "l10n/l.h"
#include "settings/cache_tile.h"
#include "settings/policy_notices.h"
#include "settings/usage_tile.h"
#include "settings_fixture.h"

using brimsel::AppState;
using brimsel::cacheDirSize;
using brimsel::CacheTileController;
using brimsel::cacheUsage;
using brimsel::Json;
using brimsel::L;
using brimsel::noticeUrl;
using brimsel::PolicyNoticesController;
using brimsel::UsageTileController;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::okReply;
using brimsel::testing::polledState;
using brimsel::testing::settingsStatus;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;

namespace {

// A failed QVERIFY leaves only the function it stands in: the test is marked as failed, but the
// caller goes on. The macro returns without a value, so this helper has to stay void.
void writeFile(const QString& path, qint64 bytes) {
  QDir().mkpath(QFileInfo(path).path());
  // The file is closed when this object goes out of scope, so the full size is on disk once the
  // helper returns.
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(int(bytes), 'x'));
}

// "open" holds 1000 bytes in a subfolder and a link to a 1 MiB file outside
// the cache; "thumbs" 24 bytes and a link to a folder outside.
void fillCache(const TestPlatform& t) {
  // The link target is far larger than the cached files, so following a link by mistake cannot go
  // unnoticed: "open" would measure 1049576 bytes instead of 1000.
  writeFile(t.dir.path() + "/big/large.bin", 1 << 20);
  writeFile(t.temp() + "/open/n1/report.pdf", 1000);
  QVERIFY(QFile::link(t.dir.path() + "/big/large.bin", t.temp() + "/open/n1/link.bin"));
  writeFile(t.temp() + "/thumbs/t1.jpg", 24);
  QVERIFY(QFile::link(t.dir.path() + "/big", t.temp() + "/thumbs/big"));
}

Json withCache(Json cache) {
  Json status = settingsStatus();
  // Merged into the scenario's cache map, so fields that are not given, such as the limit, keep
  // their values.
  status["cache"].update(cache);
  return status;
}

}  // namespace

class TilesTest : public QObject {
  Q_OBJECT

  FakeCore fake_;
  std::unique_ptr<L> ru_ = L::lookup("ru");
  std::unique_ptr<L> en_ = L::lookup("en");

 private slots:
  void init() {
    fake_.reset();
    fake_.load(QStringLiteral("settings"));
  }

  void cacheSizeDoesNotFollowLinks() {
    TestPlatform t;
    fillCache(t);
    QCOMPARE(cacheDirSize(t.temp() + "/open").value(), qint64(1000));
    QCOMPARE(cacheDirSize(t.temp() + "/thumbs").value(), qint64(24));
    // A folder that does not exist counts as empty, not as an error.
    QCOMPARE(cacheDirSize(t.temp() + "/missing").value(), qint64(0));
    auto state = polledState(fake_, t, withCache({{"used_bytes", 2000}}));
    // Both halves added up: 2000 bytes reported by the core, plus 1000 and 24 in the two folders.
    QCOMPARE(cacheUsage(*state).value(), qint64(3024));
  }

  void clearingEmptiesBothHalvesAndKeepsLinkTargets() {
    TestPlatform t;
    fillCache(t);
    auto state = polledState(fake_, t, withCache({{"used_bytes", 2000}}));
    CacheTileController tile;
    tile.setCatalogue(en_.get());
    tile.setAppState(state.get());
    // The folders are measured in the background, so the size is unknown for a while after the
    // state is attached.
    QVERIFY(waitUntil([&] { return tile.measured(); }));
    QCOMPARE(tile.bytes(), std::optional<qint64>(3024));
    QVERIFY(tile.canClear());

    // After the clear the core reports an empty content cache.
    fake_.set("status", okReply(withCache({{"used_bytes", 0}})));
    QSignalSpy messages(&tile, &CacheTileController::message);
    const QString text = *await(tile.clear());
    // The amount is what both halves held before: 3024 / 1024 = 2.95, shown as 3.0 KB.
    QCOMPARE(text, QString("Cache cleared, 3.0 KB freed"));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(fake_.requests("cache_clear").size(), std::size_t(1));
    // The folders themselves go, not just the files in them.
    QVERIFY(!QFileInfo::exists(t.temp() + "/open"));
    QVERIFY(!QFileInfo::exists(t.temp() + "/thumbs"));
    // Removing a link must leave its target untouched, including the target reached through the
    // linked folder.
    QCOMPARE(QFileInfo(t.dir.path() + "/big/large.bin").size(), qint64(1 << 20));
    QCOMPARE(tile.bytes(), std::optional<qint64>(0));
    QVERIFY(!tile.busy());
    // Nothing is left, so there is nothing more to clear.
    QVERIFY(!tile.canClear());
    // The 500.0 MB come from the scenario, since withCache changed only the used bytes.
    QCOMPARE(tile.sizeLine(), QString("0 B of 500.0 MB"));
  }

  void aRefusedClearDeletesNothing() {
    TestPlatform t;
    fillCache(t);
    auto state = polledState(fake_, t, settingsStatus());
    CacheTileController tile;
    tile.setCatalogue(ru_.get());
    tile.setAppState(state.get());
    // When the core refuses, the local folders must survive as well. Otherwise the user would see
    // an error although half of the cache was gone.
    fake_.set("cache_clear", Json{{"ok", false}, {"error", "кеш занят"}});
    QCOMPARE(*await(tile.clear()), QString("Ошибка: кеш занят"));
    QVERIFY(QFileInfo::exists(t.temp() + "/open/n1/report.pdf"));
    QVERIFY(QFileInfo::exists(t.temp() + "/thumbs/t1.jpg"));
    QVERIFY(!tile.busy());
  }

  void sizeAndLockLines_data() {
    QTest::addColumn<QString>("cache");
    QTest::addColumn<QString>("ru");
    QTest::addColumn<QString>("en");
    QTest::addColumn<bool>("locked");
    // Units step by 1024: 1536 / 1024 = 1.5 KB and 524288000 / 1048576 = 500.0 MB.
    QTest::newRow("limit") << R"({"used_bytes":1536,"limit_bytes":524288000})"
                           << "1.5 КБ из 500.0 МБ"
                           << "1.5 KB of 500.0 MB" << false;
    // A limit of 0 means no limit, so the second half of the line is left out.
    QTest::newRow("no limit") << R"({"used_bytes":1536,"limit_bytes":0})"
                              << "1.5 КБ"
                              << "1.5 KB" << false;
    QTest::newRow("locked") << R"({"used_bytes":0,"limit_bytes":0,"server_key":true,"locked":true})"
                            << "0 Б"
                            << "0 B" << true;
    // The lock is shown only when both flags are true; this row and the next each leave one of
    // them out.
    QTest::newRow("locked without a server key")
        << R"({"used_bytes":0,"limit_bytes":0,"server_key":false,"locked":true})"
        << "0 Б"
        << "0 B" << false;
    QTest::newRow("server key, not locked")
        << R"({"used_bytes":0,"limit_bytes":0,"server_key":true,"locked":false})"
        << "0 Б"
        << "0 B" << false;
  }
  void sizeAndLockLines() {
    QFETCH(QString, cache);
    QFETCH(QString, ru);
    QFETCH(QString, en);
    QFETCH(bool, locked);
    TestPlatform t;
    auto state = polledState(fake_, t, withCache(Json::parse(cache.toStdString())));
    CacheTileController tile;
    // With no state attached the size is unknown. That shows as an ellipsis and still allows
    // clearing, because unknown is not the same as empty.
    QCOMPARE(tile.sizeLine(), QString("…"));
    QVERIFY(tile.canClear());
    tile.setCatalogue(ru_.get());
    tile.setAppState(state.get());
    QVERIFY(waitUntil([&] { return tile.measured(); }));
    QCOMPARE(tile.sizeLine(), ru);
    tile.setCatalogue(en_.get());
    QCOMPARE(tile.sizeLine(), en);
    QCOMPARE(tile.locked(), locked);
    // Once measured, only a size of 0 disables clearing. This platform has no cached files, so the
    // size equals used_bytes: 1536 allows it, 0 does not.
    QCOMPARE(tile.canClear(), *tile.bytes() != 0);
  }

  void usage_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("bar");
    QTest::addColumn<bool>("red");
    QTest::addColumn<bool>("tenant");
    QTest::newRow("quota 0") << R"({"used":1536,"quota":0})" << true << "1.5 KB, no limit" << false
                             << false << false;
    // A quota that is not a number is treated like 0: no limit and no bar.
    QTest::newRow("quota as text") << R"({"used":1536,"quota":"1000"})" << true
                                   << "1.5 KB, no limit" << false << false << false;
    // 95% of the quota turns the bar red, while the next row at 89.9% does not. The rows do not
    // pin down the exact threshold between them.
    QTest::newRow("950 of 1000") << R"({"used":950,"quota":1000})" << true << "950 B of 1000 B"
                                 << true << true << false;
    QTest::newRow("899 of 1000") << R"({"used":899,"quota":1000})" << true << "899 B of 1000 B"
                                 << true << false << false;
    // 1500 / 1024 = 1.46 gives 1.5 KB, while 1000 is below 1024 and stays in bytes.
    QTest::newRow("over quota") << R"({"used":1500,"quota":1000})" << true << "1.5 KB of 1000 B"
                                << true << true << false;
    QTest::newRow("tenant") << R"({"used":10,"quota":1000,"scope":"tenant"})" << true
                            << "10 B of 1000 B" << true << false << true;
    // Without the used bytes there is nothing to show, so the tile hides just as it does after a
    // failed request.
    QTest::newRow("no used") << R"({"quota":1000})" << false << "" << false << false << false;
    QTest::newRow("failure") << "" << false << "" << false << false << false;
  }
  void usage() {
    QFETCH(QString, reply);
    QFETCH(bool, shown);
    QFETCH(QString, line);
    QFETCH(bool, bar);
    QFETCH(bool, red);
    QFETCH(bool, tenant);
    // An empty reply column stands for a refused request, since an empty text could not be parsed
    // as JSON.
    fake_.set("me_usage", reply.isEmpty() ? Json{{"ok", false}, {"error", "нет сети"}}
                                          : okReply(Json::parse(reply.toStdString())));
    TestPlatform t;
    auto state = polledState(fake_, t, settingsStatus());
    UsageTileController tile;
    tile.setCatalogue(en_.get());
    tile.setAppState(state.get());
    QVERIFY(waitUntil([&] { return !fake_.requests("me_usage").empty(); }));
    // The wait above ends when the request is seen, which can be before its reply is handled. The
    // hidden rows change nothing that could be waited for, hence a fixed pause.
    QTest::qWait(50);
    QCOMPARE(tile.shown(), shown);
    QCOMPARE(tile.usageLine(), line);
    QCOMPARE(tile.hasLimit(), bar);
    QCOMPARE(tile.nearLimit(), red);
    QCOMPARE(tile.tenant(), tenant);
    // The bar must not run past its end: 1500 / 1000 is capped at 1.0. The check is tied to the
    // row's name, so renaming the row would silently skip it.
    if (QTest::currentDataTag() == QLatin1String("over quota")) QCOMPARE(tile.fraction(), 1.0);
    // Asked once, whatever the statuses after it.
    await(state->refresh());
    QCOMPARE(fake_.requests("me_usage").size(), std::size_t(1));
  }

  void noticeButtons_data() {
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("opens");
    QTest::newRow("https") << R"({"action":"open_url","url":"https://acme.example/policy"})"
                           << "https://acme.example/policy";
    // QUrl turns the scheme into lower case, so the address opened differs from the text in the
    // notice.
    QTest::newRow("http, upper-case scheme")
        << R"({"action":"open_url","url":"HTTP://acme.example"})"
        << "http://acme.example";
    QTest::newRow("numeric url") << R"({"action":"open_url","url":5})"
                                 << "";
    QTest::newRow("no url") << R"({"action":"open_url"})"
                            << "";
    // A good address is not enough: the action has to be open_url as well.
    QTest::newRow("update_app") << R"({"action":"update_app","url":"https://acme.example"})"
                                << "";
    QTest::newRow("no action") << R"({"url":"https://acme.example"})"
                               << "";
    QTest::newRow("local file") << R"({"action":"open_url","url":"file:///etc/passwd"})"
                                << "";
    // The j delimiter is needed because the text holds a closing bracket followed by a quote,
    // which would end a plain raw string too early.
    QTest::newRow("script") << R"j({"action":"open_url","url":"javascript:alert(1)"})j"
                            << "";
    QTest::newRow("another app") << R"({"action":"open_url","url":"tel:+70000000000"})"
                                 << "";
    // The scheme is right, but three slashes leave the host empty, so no button is offered.
    QTest::newRow("no host") << R"({"action":"open_url","url":"https:///x"})"
                             << "";
    QTest::newRow("relative") << R"({"action":"open_url","url":"/policy"})"
                              << "";
  }
  void noticeButtons() {
    QFETCH(QString, notice);
    QFETCH(QString, opens);
    const std::optional<QUrl> url = noticeUrl(Json::parse(notice.toStdString()));
    // No address becomes an empty text, which is how the opens column writes it.
    QCOMPARE(url ? url->toString() : QString(), opens);
  }

  void noticesColumnSkipsNonMapsAndOpensOnlyWebAddresses() {
    Json status = settingsStatus();
    Json notices = status["policy_notices"];
    // Put between real notices, so the test also shows that a skipped entry does not stop those
    // after it.
    notices.insert(notices.begin() + 1, "not a map");
    // An odd notice that is still a map gets a row: the number 42 is shown as text, the null level
    // gets the same icon and grey as the maintenance row, and the file address yields no button.
    notices.push_back({{"kind", "custom"},
                       {"level", nullptr},
                       {"text", 42},
                       {"action", "open_url"},
                       {"url", "file:///home/user/.ssh/id_rsa"}});
    status["policy_notices"] = notices;
    TestPlatform t;
    auto state = polledState(fake_, t, status);
    PolicyNoticesController column;
    QList<QUrl> opened;
    column.setOpener([&](const QUrl& url) { opened << url; });
    column.setCatalogue(en_.get());
    column.setAppState(state.get());
    const auto& rows = column.notices()->rows();
    QCOMPARE(rows.size(), 4);
    QStringList shown;
    for (const auto& row : rows)
      shown << QStringList{row["kind"].toString(), row["icon"].toString(), row["color"].toString(),
                           row["text"].toString(), row["button"].toString()}
                   .join("|");
    QCOMPARE(shown, QStringList({"offline_disabled|block|#FF3B30|Организация запретила "
                                 "офлайн-копии.|",
                                 "app_too_old|warning|#FF9500|Версия приложения устарела.|",
                                 "maintenance|schedule|#8E8E93|Плановые работы в субботу.|Open "
                                 "page",
                                 "custom|schedule|#8E8E93|42|"}));
    // The index counts the rows shown, not the entries of the status. Row 2 is the maintenance
    // notice, which is entry 3 of the array because the skipped text sits before it.
    QVERIFY(!column.open(0));
    QVERIFY(column.open(2));
    QVERIFY(!column.open(3));
    // An index past the last row is refused, and the recorder below confirms that only one address
    // was opened.
    QVERIFY(!column.open(9));
    QCOMPARE(opened, QList<QUrl>({QUrl("https://status.acme.example/")}));

    // The column follows the next status.
    status["policy_notices"] = Json::array();
    // The fake needs the changed status before refresh asks for it; an empty list must then remove
    // the old rows.
    fake_.set("status", okReply(status));
    await(state->refresh());
    QCOMPARE(column.notices()->count(), 0);
  }
};

QTEST_GUILESS_MAIN(TilesTest)
#include "tiles_test.moc"
