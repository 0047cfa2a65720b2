// The Settings pages over the real core library and the devserver (loopback
// only): the self-check run and a support report saved into the downloads
// folder, and the interface language changed and followed by the status.
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "await.h"
#include "devserver.h"
#include "fake_platform.h"
#include "l10n/l.h"
#include "real_core.h"
#include "settings/account_page.h"
#include "settings/doctor_page.h"
#include "state/app_state.h"

using brimsel::Servers;
using brimsel::testing::await;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;

class SettingsEndToEndTest : public QObject {
  Q_OBJECT

  std::unique_ptr<brimsel::testing::Devserver> server_;
  QString address_;

  // A fresh registry over the real core signed in to the devserver; its app
  // state, or null.
  brimsel::AppState* signedIn(TestPlatform& t, std::unique_ptr<Servers>& servers) {
    servers = brimsel::testing::realCoreServers(t, QStringLiteral(BM_FFI_LIB));
    if (!servers) return nullptr;
    brimsel::AppState* state = servers->appState();
    return brimsel::testing::signInToDevserver(state, address_) ? state : nullptr;
  }

 private slots:
  void initTestCase() {
    server_ = std::make_unique<brimsel::testing::Devserver>(QStringLiteral(BM_SOURCE_DIR));
    address_ = server_->address();
    QVERIFY2(!address_.isEmpty(), "the devserver did not start");
  }

  void cleanupTestCase() { server_.reset(); }

  // The core's self-check answers with its checks, and the support report
  // is written where the page said.
  void selfCheckAndSupportReport() {
    TestPlatform t;
    std::unique_ptr<Servers> servers;
    brimsel::AppState* state = signedIn(t, servers);
    QVERIFY(state);
    const auto english = brimsel::L::lookup("en");
    brimsel::DoctorController page;
    page.setCatalogue(english.get());
    page.setAppState(state);
    QSignalSpy failed(&page, &brimsel::DoctorController::failed);
    QVERIFY(await(page.run(false), 60000).value_or(false));
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed[0][0].toString()));
    QVERIFY(page.hasReport());
    QVERIFY(page.checks()->count() > 0);
    QVERIFY(page.overallTitle().startsWith("Result: "));
    QVERIFY(page.countLine().endsWith(QString(" of %1 are fine").arg(page.checks()->count())));

    QSignalSpy saved(&page, &brimsel::DoctorController::saved);
    const auto path = await(page.saveReport(), 60000);
    QVERIFY(path && *path);
    QCOMPARE(QFileInfo(**path).path(), t.downloads());
    QVERIFY(QFileInfo(**path).fileName().startsWith("Brimsel-отчёт-"));
    QVERIFY2(QFileInfo(**path).size() > 0, qPrintable(**path));
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved[0][0].toString(), "Report for support saved: " + **path);
    QVERIFY(!page.busy());
  }

  // Choosing a language reaches the core's settings and the next status;
  // the system's language clears it again.
  void changeTheLanguage() {
    TestPlatform t;
    std::unique_ptr<Servers> servers;
    brimsel::AppState* state = signedIn(t, servers);
    QVERIFY(state);
    brimsel::LanguageController page;
    page.setAppState(state);
    brimsel::AccountController account;
    account.setAppState(state);
    QVERIFY(await(page.choose("en"), 30000).value_or(false));
    QCOMPARE(state->locale(), std::optional<QString>("en"));
    QCOMPARE(account.currentLanguageLabel(), QString("English"));
    QVERIFY(page.choices()->rows()[2]["selected"].toBool());
    QVERIFY(await(page.choose(""), 30000).value_or(false));
    QCOMPARE(state->locale(), std::optional<QString>());
    QVERIFY(page.choices()->rows()[0]["selected"].toBool());
    QVERIFY(!account.userText().isEmpty());
    QVERIFY(account.hasStorage());
  }
};

QTEST_GUILESS_MAIN(SettingsEndToEndTest)
#include "settings_e2e_test.moc"
