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
using brimsel::Params;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::okReply;
using brimsel::testing::storageMap;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;

class SettingCallsTest : public QObject {
  Q_OBJECT

  FakeCore fake_;

  std::unique_ptr<AppState> state(TestPlatform& t, const QString& id = "default") {
    return std::make_unique<AppState>(Instance{id}, t.context);
  }

 private slots:
  void init() { fake_.reset(); }

  void setLanguageNoneSendsTheEmptyText() {
    TestPlatform t;
    fake_.set("status",
              Json::array({okReply({{"ui_language", "en"}}), okReply({{"ui_language", ""}})}));
    fake_.set("set_ui_language", {{"ok", true}});
    auto s = state(t);
    QVERIFY(await(s->refresh())->ok());
    QCOMPARE(*s->locale(), QString("en"));
    QVERIFY(await(brimsel::setLanguage(*s, std::nullopt))->ok());
    QCOMPARE(QString::fromStdString(fake_.requests("set_ui_language").at(0)),
             QString("{\"cmd\":\"set_ui_language\",\"language\":\"\",\"instance\":\"default\"}"));
    QVERIFY(!s->locale());
  }
};

QTEST_GUILESS_MAIN(SettingCallsTest)
#include "setting_calls_test.moc"
