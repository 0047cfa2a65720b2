/*
 * Checks the account and language controllers against a fake core. Most tests edit the scenario's
 * status, let one poll turn it into a live AppState, attach that state to a controller, then
 * compare the texts it shows and the request the core received. The fake is shared by all test
 * functions and prepared afresh before each, while platform, state and controllers are locals.
 * Replies must be set before the call that uses them. Initials and server text are also tested
 * directly as plain functions.
 */
#include "settings/account_page.h"

#include <QSignalSpy>
#include <QTest>

#include "await.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "l10n/l.h"
#include "settings_fixture.h"
#include "state/app_state.h"

using brimsel::AccountController;
using brimsel::accountInitials;
using brimsel::accountServerText;
using brimsel::AppState;
using brimsel::Json;
using brimsel::L;
using brimsel::LanguageController;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::TestPlatform;

using brimsel::testing::lastRequest;
using brimsel::testing::polledState;

namespace {

Json scenarioStatus() { return brimsel::testing::settingsStatus(); }
Json ok(Json result) { return brimsel::testing::okReply(std::move(result)); }

}  // namespace

class AccountPageTest : public QObject {
  Q_OBJECT

  FakeCore fake_;
  // The controllers are handed raw pointers to these catalogues, so they live in the test object
  // and outlast every page.
  std::unique_ptr<L> ru_ = L::lookup("ru");
  std::unique_ptr<L> en_ = L::lookup("en");

  // A live state whose status is the scenario's, changed by `edit`.
  template <class Edit>
  std::unique_ptr<AppState> stateWith(TestPlatform& t, Edit edit) {
    // The edit comes before polledState because the status is handed to the fake there and polled
    // at once; a later change to this copy would not reach the state.
    Json status = scenarioStatus();
    edit(status);
    return polledState(fake_, t, status);
  }

 private slots:
  void init() {
    // QTest calls init before each test function and each data row. Replies that one test sets,
    // such as the refused remove_storage, must not leak into the next.
    fake_.reset();
    fake_.load(QStringLiteral("settings"));
  }

  void initials_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("initials");
    // The dot splits words and the first two give the letters: anna, petrova, so AP.
    QTest::newRow("dotted name and mail domain") << "anna.petrova@acme.example"
                                                 << "AP";
    QTest::newRow("one word in blanks") << "  иван  "
                                        << "И";
    QTest::newRow("two words") << "Олег Сидоров"
                               << "ОС";
    // Three words, b, k and x, yet at most two letters are shown.
    QTest::newRow("underscores and dashes") << "b_k-x"
                                            << "BK";
    // A name made only of separators has no words and gives an empty text, unlike an empty name,
    // which gives a question mark.
    QTest::newRow("only separators") << " @._- "
                                     << "";
    QTest::newRow("missing") << ""
                             << "?";
  }
  void initials() {
    QFETCH(QString, user);
    QFETCH(QString, initials);
    QCOMPARE(accountInitials(user), initials);
  }

  void serverText_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("shown");
    QTest::newRow("https") << "https://drive.acme.example:8443/dav/"
                           << "drive.acme.example:8443/dav/";
    QTest::newRow("http") << "http://10.0.0.5"
                          << "10.0.0.5";
    // The scheme is matched in lower case only, so this address is shown whole.
    QTest::newRow("upper-case scheme") << "HTTPS://drive.acme.example"
                                       << "HTTPS://drive.acme.example";
    QTest::newRow("scheme not at the start") << "x https://a"
                                             << "x https://a";
  }
  void serverText() {
    QFETCH(QString, server);
    QFETCH(QString, shown);
    QCOMPARE(accountServerText(server), shown);
  }

  void rowsFollowTheFirstStorage() {
    TestPlatform t;
    auto state = stateWith(t, [](Json& s) {
      // A copy of the first storage with another key and server. If the page read the wrong entry,
      // the server text and the storage_key checks below would show it.
      Json second = s["storages"][0];
      second["key"] = "st-2";
      second["server"] = "https://other.example";
      s["storages"].push_back(second);
      s["policy"]["require_device_lock"] = true;
    });
    // The page holds a raw pointer to the state. Declared after it, the page is destroyed first;
    // keep that order.
    AccountController page;
    page.setCatalogue(en_.get());
    page.setAppState(state.get());
    QCOMPARE(page.userText(), QString("anna@acme.example"));
    // The at sign splits words too: anna and acme give AA.
    QCOMPARE(page.initials(), QString("AA"));
    QCOMPARE(page.serverText(), QString("drive.acme.example/"));
    QVERIFY(page.showOrganisation());
    QCOMPARE(page.organisationTitle(), QString("Acme"));
    QCOMPARE(page.deviceName(), QString("Телефон"));
    QVERIFY(page.lockRequired());
    QCOMPARE(page.currentLanguageLabel(), QString("Same as system"));
    QCOMPARE(page.disconnectText(),
             QString("Sign out and remove server drive.acme.example/ from the app? To use it "
                     "again you will need to enter the address and sign in. Files on the device "
                     "are not deleted."));
    // Changing the catalogue alone must retranslate the text, with no new status.
    page.setCatalogue(ru_.get());
    QVERIFY(page.disconnectText().startsWith("Выйти и убрать сервер drive.acme.example/ из "));

    fake_.set("logout", ok({}));
    QVERIFY(*await(page.signOut()));
    // lastRequest drops the instance and keeps the order in which the keys were sent, so the whole
    // request can be compared as text. The key is st-1 although st-2 is listed as well.
    QCOMPARE(lastRequest(fake_, "logout"), std::string(R"({"cmd":"logout","storage_key":"st-1"})"));
    QVERIFY(*await(page.disconnectServer()));
    QCOMPARE(lastRequest(fake_, "remove_storage"),
             std::string(R"({"cmd":"remove_storage","storage_key":"st-1"})"));
  }

  void withoutAStorageSignOutSendsLogoutAlone() {
    TestPlatform t;
    auto state = stateWith(t, [](Json& s) {
      s["storages"] = Json::array();
      s["login"] = {{"state", "ok"}};
    });
    AccountController page;
    page.setAppState(state.get());
    QVERIFY(!page.hasStorage());
    QCOMPARE(page.userText(), QString());
    // The user text is empty here, which gives the same question mark as the "missing" row of the
    // initials.
    QCOMPARE(page.initials(), QString("?"));
    QCOMPARE(page.serverText(), QString());
    QVERIFY(!page.showOrganisation());
    QVERIFY(*await(page.signOut()));
    QCOMPARE(lastRequest(fake_, "logout"), std::string(R"({"cmd":"logout"})"));
    // Nothing to disconnect.
    QVERIFY(!*await(page.disconnectServer()));
    // The false result alone could also come from a refused request; this shows that none was
    // sent.
    QVERIFY(fake_.requests("remove_storage").empty());
  }

  void statusReads_data() {
    // The change column is a patch that statusReads lays over the scenario's status; the other
    // columns are what the page must then show.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<bool>("organisation");
    QTest::addColumn<QString>("title");
    QTest::newRow("no device_name: the device id")
        << R"({"device_name":null,"policy":{"require_device_lock":true}})"
        << "dev-1" << true << true << "Acme";
    QTest::newRow("lock false") << R"({"policy":{"require_device_lock":false}})"
                                << "Телефон" << false << true << "Acme";
    // Only a JSON boolean counts: the text "true" does not require the lock.
    QTest::newRow("lock as text") << R"({"policy":{"require_device_lock":"true"}})"
                                  << "Телефон" << false << true << "Acme";
    QTest::newRow("no policy map") << R"({"policy":null})"
                                   << "Телефон" << false << true << "Acme";
    QTest::newRow("tenant without branding")
        << R"({"storages":[{"key":"st-1","tenant":"ООО Ромашка","branding":null}]})"
        << "Телефон" << false << true << "ООО Ромашка";
    // A null tenant is treated like a missing one: the organisation is hidden and the title falls
    // back to the application's name.
    QTest::newRow("a null tenant")
        << R"({"storages":[{"key":"st-1","tenant":null,"branding":null}]})"
        << "Телефон" << false << false << "Brimsel";
    QTest::newRow("neither branding nor tenant")
        << R"({"storages":[{"key":"st-1","branding":null}]})"
        << "Телефон" << false << false << "Brimsel";
  }
  void statusReads() {
    QFETCH(QString, change);
    QFETCH(QString, device);
    QFETCH(bool, lock);
    QFETCH(bool, organisation);
    QFETCH(QString, title);
    TestPlatform t;
    const Json patch = Json::parse(change.toStdString());
    auto state = stateWith(t, [&](Json& s) {
      for (auto& [key, value] : patch.items()) {
        if (key == "policy" && value.is_object()) {
          // Merging keeps the policy's other fields, which plain assignment would drop.
          s["policy"].update(value);
        } else if (key == "device_name" && value.is_null()) {
          s.erase("device_name");
        } else if (key == "storages") {
          Json first = s["storages"][0];
          // The scenario's tenant goes first because the patch cannot remove it: a null tenant is
          // stored as null below. The row with neither branding nor tenant relies on this.
          first.erase("tenant");
          for (auto& [k, v] : value[0].items()) {
            // For other fields null means "remove"; for the tenant, null is itself a tested value.
            if (v.is_null() && k != "tenant") {
              first.erase(k);
            } else {
              first[k] = v;
            }
          }
          s["storages"] = Json::array({first});
        } else {
          s[key] = value;
        }
      }
    });
    AccountController page;
    page.setAppState(state.get());
    QCOMPARE(page.deviceName(), device);
    QCOMPARE(page.lockRequired(), lock);
    QCOMPARE(page.showOrganisation(), organisation);
    QCOMPARE(page.organisationTitle(), title);
  }

  void languagePageMarksTheChoiceAndFollowsTheStatus() {
    TestPlatform t;
    auto state = stateWith(t, [](Json& s) { s["ui_language"] = "ru"; });
    LanguageController page;
    page.setCatalogue(en_.get());
    page.setAppState(state.get());
    // Reads the rows anew on each call, so one lambda serves before and after every change. A star
    // marks the selected row.
    auto marked = [&] {
      QStringList out;
      for (const auto& row : page.choices()->rows())
        out << row["label"].toString() + (row["selected"].toBool() ? "*" : "");
      return out.join(", ");
    };
    QCOMPARE(marked(), QString("Same as system, Русский*, English"));
    AccountController account;
    account.setAppState(state.get());
    QCOMPARE(account.currentLanguageLabel(), QString("Русский"));

    Json status = scenarioStatus();
    status["ui_language"] = "en";
    // Set before choose, because the mark must have moved by the time choose ends and the test
    // does not poll by itself.
    fake_.set("status", ok(status));
    QVERIFY(*await(page.choose("en")));
    QCOMPARE(lastRequest(fake_, "set_ui_language"),
             std::string(R"({"cmd":"set_ui_language","language":"en"})"));
    QCOMPARE(marked(), QString("Same as system, Русский, English*"));
    // The account page was told nothing directly; it follows because both controllers share one
    // state.
    QCOMPARE(account.languageCode(), QString("en"));

    // The one already chosen is sent again; the system's language is "".
    QVERIFY(*await(page.choose("en")));
    QCOMPARE(fake_.requests("set_ui_language").size(), std::size_t(2));
    status["ui_language"] = "";
    fake_.set("status", ok(status));
    QVERIFY(*await(page.choose("")));
    QCOMPARE(lastRequest(fake_, "set_ui_language"),
             std::string(R"({"cmd":"set_ui_language","language":""})"));
    QCOMPARE(marked(), QString("Same as system*, Русский, English"));
    page.setCatalogue(ru_.get());
    // Only the system row is translated. Each language keeps its own name in both catalogues.
    QCOMPARE(marked(), QString("Как в системе*, Русский, English"));
  }

  void failuresReachTheSnack() {
    TestPlatform t;
    auto state = stateWith(t, [](Json&) {});
    AccountController page;
    page.setAppState(state.get());
    // A spy records only signals sent after it was made, so it must precede the call.
    QSignalSpy failed(&page, &AccountController::failed);
    fake_.set("remove_storage", Json{{"ok", false}, {"error", "сервер используется папками"}});
    QVERIFY(!*await(page.disconnectServer()));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toString(), QString("сервер используется папками"));
  }
};

// Runs without a GUI application. The generated moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(AccountPageTest)
#include "account_page_test.moc"
