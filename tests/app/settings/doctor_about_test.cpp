/*
 * Checks the diagnostics, privacy and about controllers, together with the small functions behind
 * their texts, icons and file names. The diagnostics tests poll a fake core once for a live state,
 * attach it to the controller, then start a run or save a report and compare rows, signals and
 * requests. The fake keeps both replies and a record of requests, so tests that count requests
 * depend on what was sent before. The clock and the link opener are replaced by lambdas, which
 * makes file names predictable and keeps a browser from opening.
 */
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include "l10n/l.h"
#include "settings/about_page.h"
#include "settings/doctor_page.h"
#include "settings/privacy_text.h"
#include "settings_fixture.h"

using brimsel::AboutController;
using brimsel::AppContext;
using brimsel::checkColor;
using brimsel::checkIcon;
using brimsel::checkLabel;
using brimsel::DoctorController;
using brimsel::Json;
using brimsel::L;
using brimsel::PlatformBridge;
using brimsel::PrivacyBlock;
using brimsel::privacyBlocks;
using brimsel::PrivacyController;
using brimsel::supportReportName;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::lastRequest;
using brimsel::testing::okReply;
using brimsel::testing::polledState;
using brimsel::testing::settingsStatus;
using brimsel::testing::TestPlatform;

using Kind = PrivacyBlock::Kind;

// QTest passes column values through QVariant, which needs the type registered; Qt 5 then accepts
// QList of it as well. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(PrivacyBlock)

namespace {

// Passed in as the error colour, so a row that expects it proves that the caller's colour was used
// and not a built-in one.
const QColor kError(0xB3, 0x26, 0x1E);

QDateTime at(int hour, int minute) { return QDateTime(QDate(2026, 11, 15), QTime(hour, minute)); }

}  // namespace

class DoctorAboutTest : public QObject {
  Q_OBJECT

  FakeCore fake_;
  std::unique_ptr<L> ru_ = L::lookup("ru");
  std::unique_ptr<L> en_ = L::lookup("en");

 private slots:
  void init() {
    fake_.reset();
    fake_.load(QStringLiteral("settings"));
  }

  void statusWords_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("ru");
    QTest::addColumn<QString>("en");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QColor>("color");
    QTest::newRow("ok") << "ok"
                        << "ОК"
                        << "OK"
                        << "check_circle" << QColor("#43A047");
    // Shares the green of ok but has its own icon, so the two remain distinguishable.
    QTest::newRow("fixed") << "fixed"
                           << "Исправлено"
                           << "Fixed"
                           << "build_circle" << QColor("#43A047");
    QTest::newRow("warn") << "warn"
                          << "Внимание"
                          << "Warning"
                          << "warning" << QColor("#F57C00");
    QTest::newRow("fail") << "fail"
                          << "Сбой"
                          << "Failure"
                          << "error" << kError;
    // An unknown status is shown as it came, in both languages, with the icon and colour of a
    // failure.
    QTest::newRow("other") << "skipped"
                           << "skipped"
                           << "skipped"
                           << "error" << kError;
  }
  void statusWords() {
    QFETCH(QString, status);
    QFETCH(QString, ru);
    QFETCH(QString, en);
    QFETCH(QString, icon);
    QFETCH(QColor, color);
    QCOMPARE(checkLabel(*ru_, status), ru);
    QCOMPARE(checkLabel(*en_, status), en);
    QCOMPARE(checkIcon(status), icon);
    QCOMPARE(checkColor(status, kError), color);
  }

  void aRunShowsTheSummaryAndOneRowPerCheck() {
    TestPlatform t;
    auto state = polledState(fake_, t, settingsStatus());
    DoctorController page;
    page.setErrorColor(kError);
    page.setCatalogue(ru_.get());
    page.setAppState(state.get());
    QVERIFY(!page.hasReport());
    QCOMPARE(page.overallIcon(), QString("health_and_safety"));
    // Attaching a state must not start a run; the user has to ask for it.
    QVERIFY(fake_.requests("doctor").empty());

    // polledState has already caused a status request. Without forgetting it here, the check below
    // that no poll follows would fail. The loaded replies stay in place, as the next run needs
    // them.
    fake_.clear();
    QVERIFY(*await(page.run(false)));
    QCOMPARE(lastRequest(fake_, "doctor"), std::string(R"({"cmd":"doctor","send":false})"));
    // The channel is called directly: no poll follows.
    QVERIFY(fake_.requests("status").empty());
    QCOMPARE(page.overallTitle(), QString("Итог: Внимание"));
    QCOMPARE(page.overallColor(), QColor("#F57C00"));
    // The report has five checks with five different statuses. The ok and the fixed one count as
    // fine, hence 2 of 5.
    QCOMPARE(page.countLine(), QString("2 из 5 в порядке"));
    page.setCatalogue(en_.get());
    // The line is retranslated from the report already held, without a second run.
    QCOMPARE(page.countLine(), QString("2 of 5 are fine"));
    QStringList subtitles;
    for (const auto& row : page.checks()->rows()) subtitles << row["subtitle"].toString();
    // The parts are joined by a spaced dot, and a part that is absent leaves no empty slot: only
    // the fixed row has three parts.
    QCOMPARE(subtitles,
             QStringList({"OK  ·  network", "Fixed  ·  evict  ·  cache", "Warning  ·  clock",
                          "Failure  ·  sync:p1", "skipped  ·  disk"}));
    QCOMPARE(page.checks()->rows()[1]["color"].value<QColor>(), QColor("#43A047"));
    QCOMPARE(page.checks()->rows()[1]["title"].toString(), QString("Кеш был больше лимита"));

    QVERIFY(*await(page.run(true)));
    QCOMPARE(lastRequest(fake_, "doctor"), std::string(R"({"cmd":"doctor","send":true})"));
  }

  void emptyChecksAndAnOverallFixed() {
    // Replaces the scenario's reply. An empty list is a valid report and is counted as 0 of 0, and
    // the overall status uses the same words and icons as a single check.
    fake_.set("doctor", okReply({{"overall", "fixed"}, {"checks", Json::array()}}));
    TestPlatform t;
    auto state = polledState(fake_, t, settingsStatus());
    DoctorController page;
    page.setCatalogue(en_.get());
    page.setAppState(state.get());
    QVERIFY(*await(page.run(false)));
    QCOMPARE(page.overallTitle(), QString("Result: Fixed"));
    QCOMPARE(page.overallIcon(), QString("build_circle"));
    QCOMPARE(page.countLine(), QString("0 of 0 are fine"));
    QCOMPARE(page.checks()->count(), 0);
  }

  void aFailedRunKeepsTheLastReportAndFreesTheButtons() {
    TestPlatform t;
    auto state = polledState(fake_, t, settingsStatus());
    DoctorController page;
    page.setAppState(state.get());
    // This run succeeds and leaves the report of five checks that the failing run must not wipe
    // out.
    QVERIFY(*await(page.run(false)));
    QSignalSpy failed(&page, &DoctorController::failed);
    // The delay keeps the reply back for 100 ms, so the two calls made meanwhile really meet a run
    // under way.
    fake_.set("doctor",
              Json{{"reply", {{"ok", false}, {"error", "нет связи"}}}, {"delay_ms", 100}});
    QList<bool> busy;
    connect(&page, &DoctorController::changed, [&] { busy << page.busy(); });
    // Started but not awaited yet: the page is busy from here until the reply arrives.
    auto running = page.run(false);
    // A second run or a save while one is under way does nothing.
    QVERIFY(!*await(page.run(true)));
    QVERIFY(!*await(page.saveReport()));
    QVERIFY(!*await(std::move(running)));
    // Only the first and last values are fixed, so extra change signals in between do no harm.
    QCOMPARE(busy.first(), true);
    QCOMPARE(busy.last(), false);
    // One signal, from the run that really failed; the two refused calls stay silent.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toString(), QString("нет связи"));
    QVERIFY(page.hasReport());
    QCOMPARE(page.checks()->count(), 5);
    // The first run and the delayed one. The refused run sent nothing.
    QCOMPARE(fake_.requests("doctor").size(), std::size_t(2));
  }

  void reportNames() {
    // Hour and minute are padded to two digits each: 9:05 becomes 0905.
    QCOMPARE(supportReportName(at(9, 5)), QString("Brimsel-отчёт-2026-11-15-0905.txt"));
    QCOMPARE(supportReportName(at(23, 59)), QString("Brimsel-отчёт-2026-11-15-2359.txt"));
  }

  void aReportGoesToDownloadsElseToDocuments() {
    for (const bool withDownloads : {true, false}) {
      TestPlatform t;
      // A copy, so that replacing the platform below leaves the context of t as it was.
      auto context = std::make_shared<AppContext>(*t.context);
      context->platform = std::make_shared<PlatformBridge>(
          brimsel::AppFolders{t.dataRoot(), withDownloads ? t.downloads() : QString(),
                              t.documents(), t.temp()},
          t.keys, t.launcher);
      // Built by hand because polledState would use the context of t. The reply and the first poll
      // must therefore be set up here too.
      brimsel::AppState state(brimsel::Instance{"default"}, context);
      fake_.set("status", okReply(settingsStatus()));
      await(state.refresh());
      DoctorController page;
      page.setNow([] { return at(9, 5); });
      page.setCatalogue(en_.get());
      page.setAppState(&state);
      QSignalSpy saved(&page, &DoctorController::saved);
      const QString path =
          (withDownloads ? t.downloads() : t.documents()) + "/Brimsel-отчёт-2026-11-15-0905.txt";
      // The star removes the layer that await adds; what remains is itself optional, and empty
      // when a save fails.
      QCOMPARE(*await(page.saveReport()), std::optional<QString>(path));
      QCOMPARE(lastRequest(fake_, "support_report"),
               Json({{"cmd", "support_report"}, {"path", path.toStdString()}}).dump());
      // Building the expected request through dump writes the non-ASCII path just as lastRequest
      // does.
      QCOMPARE(saved.size(), 1);
      QCOMPARE(saved[0][0].toString(), "Report for support saved: " + path);
      QVERIFY(!page.busy());
    }
  }

  void aFailedSaveIsShown() {
    fake_.set("support_report", Json{{"ok", false}, {"error", "нет места"}});
    TestPlatform t;
    auto state = polledState(fake_, t, settingsStatus());
    DoctorController page;
    page.setAppState(state.get());
    QSignalSpy failed(&page, &DoctorController::failed);
    QSignalSpy saved(&page, &DoctorController::saved);
    QCOMPARE(*await(page.saveReport()), std::optional<QString>());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(saved.size(), 0);
    QVERIFY(!page.busy());
  }

  void privacyLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<PrivacyBlock>>("blocks");
    QTest::newRow("heading") << "## Данные" << QList<PrivacyBlock>{{Kind::heading, "Данные"}};
    // A leading # is enough for a heading, but without a space after it the # stays in the text.
    QTest::newRow("# and a word") << "#слово" << QList<PrivacyBlock>{{Kind::heading, "#слово"}};
    // The marker counts only in the first column; otherwise the line is a paragraph and keeps its
    // spaces.
    QTest::newRow("spaces before #")
        << "  # нет" << QList<PrivacyBlock>{{Kind::paragraph, "  # нет"}};
    QTest::newRow("item") << "- пункт" << QList<PrivacyBlock>{{Kind::item, "пункт"}};
    QTest::newRow("-x") << "-x" << QList<PrivacyBlock>{{Kind::paragraph, "-x"}};
    QTest::newRow("blank lines dropped")
        << "а\n\n   \nб" << QList<PrivacyBlock>{{Kind::paragraph, "а"}, {Kind::paragraph, "б"}};
    // Lines are split at the line feed alone, so the carriage return stays in the text. A line
    // holding nothing else is dropped as blank.
    QTest::newRow("CRLF") << "# Заголовок\r\n\r\n- пункт\r\nтекст\r\n"
                          << QList<PrivacyBlock>{{Kind::heading, "Заголовок\r"},
                                                 {Kind::item, "пункт\r"},
                                                 {Kind::paragraph, "текст\r"}};
  }
  void privacyLines() {
    QFETCH(QString, text);
    QFETCH(QList<PrivacyBlock>, blocks);
    QCOMPARE(privacyBlocks(text), blocks);
  }

  void privacyPageReadsItsAsset() {
    PrivacyController page;
    // No path has been set yet, so the page has read its default asset by itself.
    QVERIFY(page.blocks()->count() > 3);
    QCOMPARE(page.blocks()->rows()[0]["kind"].toString(), QString("heading"));
    // A new path is read at once, and a file that cannot be read empties the list instead of
    // leaving the old blocks.
    page.setPath("/nonexistent/privacy.md");
    QCOMPARE(page.blocks()->count(), 0);
  }

  void aboutOpensTheSiteOverHttpsAndListsLicences() {
    AboutController about;
    QList<QUrl> opened;
    about.setOpener([&](const QUrl& url) { opened << url; });
    about.openSite();
    // site() carries no scheme, as it is also shown as text; the https prefix is added on opening.
    QCOMPARE(opened, QList<QUrl>({QUrl("https://" + about.site())}));
    QVERIFY(!about.notice().isEmpty());
    QVERIFY(!about.developer().isEmpty());
    // The build found at least the toolkit's own licence.
    QVERIFY(about.licences()->count() > 0);
    QCOMPARE(about.licences()->rows()[0]["name"].toString(), QString("Qt 5"));
    QVERIFY(about.licences()->rows()[0]["licence"].toString().contains("LGPL"));
  }
};

// QColor is used here only as a value, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(DoctorAboutTest)
#include "doctor_about_test.moc"
