/*
 * Checks what the setting calls send to the core and what the app state shows afterwards. Each
 * test scripts the replies, awaits one call and compares the logged request as exact text, which
 * fixes the argument names, their order and the instance at the end. For the language and Wi-Fi
 * settings the new value is not taken from the argument: it comes from a status poll made within
 * the call.
 */
#include "state/setting_calls.h"

#include <QSignalSpy>
#include <QTest>

#include "await.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "replies.h"
#include "state/app_state.h"

using brimsel::AppState;
using brimsel::Instance;
using brimsel::Json;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::okReply;
using brimsel::testing::TestPlatform;

class SettingCallsTest : public QObject {
  Q_OBJECT

  FakeCore fake_;

 private slots:
  void init() { fake_.reset(); }

  void setLanguageNoneSendsTheEmptyText() {
    TestPlatform t;
    fake_.set("status",
              Json::array({okReply({{"ui_language", "en"}}), okReply({{"ui_language", ""}})}));
    fake_.set("set_ui_language", {{"ok", true}});
    auto s = t.appState();
    QVERIFY(await(s->refresh())->ok());
    QCOMPARE(*s->locale(), QString("en"));
    QVERIFY(await(brimsel::setLanguage(*s, std::nullopt))->ok());
    QCOMPARE(QString::fromStdString(fake_.requests("set_ui_language").at(0)),
             QString("{\"cmd\":\"set_ui_language\",\"language\":\"\",\"instance\":\"default\"}"));
    // An empty ui_language reads as no locale, the counterpart of sending none as an empty text.
    QVERIFY(!s->locale());
  }

  // The Wi-Fi setting polls once more after the call's own poll, so the new
  // value shows once the task ends.
  void wifiOnlyShowsOnceSet() {
    TestPlatform t;
    // The call's own poll still answers false and only the further one answers true, so a single
    // poll would leave the old value showing.
    fake_.set("status", Json::array({okReply({{"sync_wifi_only", false}}),
                                     okReply({{"sync_wifi_only", true}})}));
    fake_.set("sync_wifi_only_set", okReply(Json::object()));
    auto s = t.appState();
    QVERIFY(await(brimsel::setSyncWifiOnly(*s, true))->ok());
    QVERIFY(s->syncWifiOnly());
    // The test itself never refreshes, so both polls come from setSyncWifiOnly.
    QCOMPARE(fake_.requests("status").size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(fake_.requests("sync_wifi_only_set").at(0)),
             QString("{\"cmd\":\"sync_wifi_only_set\",\"on\":true,\"instance\":\"default\"}"));
  }

  void changeServerRemovesTheStorageByItsKey_data() {
    QTest::addColumn<QString>("storage");  // JSON
    QTest::addColumn<QString>("sent");
    QTest::newRow("a key")
        << "{\"key\":\"st-1\",\"title\":\"A\"}"
        << "{\"cmd\":\"remove_storage\",\"storage_key\":\"st-1\",\"instance\":\"default\"}";
    // Without a key the field is sent as null and not left out.
    QTest::newRow("no key")
        << "{\"title\":\"A\"}"
        << "{\"cmd\":\"remove_storage\",\"storage_key\":null,\"instance\":\"default\"}";
  }

  void changeServerRemovesTheStorageByItsKey() {
    QFETCH(QString, storage);
    QFETCH(QString, sent);
    TestPlatform t;
    fake_.set("status", okReply(Json::object()));
    fake_.set("remove_storage", okReply(Json::object()));
    auto s = t.appState();
    QVERIFY(await(brimsel::changeServer(*s, Json::parse(storage.toStdString())))->ok());
    QCOMPARE(QString::fromStdString(fake_.requests("remove_storage").at(0)), sent);
  }
};

QTEST_GUILESS_MAIN(SettingCallsTest)
#include "setting_calls_test.moc"
