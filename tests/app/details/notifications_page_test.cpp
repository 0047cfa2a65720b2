/*
 * Runs the notifications page and the bell over an AppState and its ServerNotifications, with a
 * scripted core behind them. subject() refreshes the state and waits for the first list, and
 * page() then attaches a controller and waits for the fetch that opening causes. Cases clear the
 * request log after this setup, act on a row and compare commands, signals and rows. Page and bell
 * read the same state, so marking on the page also moves the badge.
 */
#include "details/notifications_page.h"

#include <QSignalSpy>
#include <QTest>

#include "await.h"
#include "details/notifications_bell.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "l10n/l.h"
#include "notify/server_notifications.h"
#include "replies.h"
#include "rows.h"
#include "state/app_state.h"

using brimsel::AppState;
using brimsel::BellController;
using brimsel::Json;
using brimsel::NotificationsController;
using brimsel::testing::await;
using brimsel::testing::column;
using brimsel::testing::failedReply;
using brimsel::testing::FakeCore;
using brimsel::testing::jsonText;
using brimsel::testing::okReply;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;

namespace {

// Looks a row up by key, so a case does not depend on the order of the list. An absent key gives
// -1.
int rowOf(const brimsel::RowsModel& model, const QString& key) {
  return static_cast<int>(column(model, "key").indexOf(key));
}

}  // namespace

class NotificationsPageTest : public QObject {
  Q_OBJECT

  FakeCore fake_;
  std::unique_ptr<brimsel::L> en_ = brimsel::L::lookup("en");
  std::unique_ptr<brimsel::L> ru_ = brimsel::L::lookup("ru");

  // A signed-in state of the "details" scenario with its notifications duty,
  // polled once.
  struct Subject {
    // Declared before the state, which is built on its context, and therefore destroyed after it.
    TestPlatform platform;
    std::unique_ptr<AppState> state;
    // A plain pointer that this struct does not delete; it is built on the state and used only
    // while the state lives.
    brimsel::ServerNotifications* notes = nullptr;
  };
  std::unique_ptr<Subject> subject() {
    auto s = std::make_unique<Subject>();
    s->state = std::make_unique<AppState>(brimsel::Instance{"default"}, s->platform.context);
    s->notes = new brimsel::ServerNotifications(*s->state);
    await(s->state->refresh());
    // items() has no value until a first answer has arrived, so this separates "not fetched yet"
    // from an empty list.
    waitUntil([&] { return s->notes->items().has_value(); });
    return s;
  }
  std::unique_ptr<NotificationsController> page(Subject& s) {
    auto page = std::make_unique<NotificationsController>();
    page->setCatalogue(en_.get());
    // Opening the page fetches again; its answer is waited for.
    QSignalSpy fetched(s.notes, &brimsel::ServerNotifications::changed);
    // The spy is already listening at this point. Created after this call, it could miss a quick
    // answer and the wait would run out.
    page->setAppState(s.state.get());
    waitUntil([&] { return fetched.size() > 0; });
    return page;
  }
  // Gives the commands in the order they were sent. Status requests are left out, so the expected
  // lists do not depend on when or how often those run.
  QStringList sentCommands() {
    QStringList out;
    for (const std::string& text : fake_.requests())
      out.append(QString::fromStdString(nlohmann::json::parse(text).value("cmd", "")));
    out.removeAll("status");
    return out;
  }

 private slots:
  // Qt Test calls this before each case and each data row. The core is shared by the whole class,
  // so replies overridden in one case have to be undone before the next.
  void init() {
    qputenv("TZ", "UTC");
    fake_.reset();
    fake_.load(QStringLiteral("details"));
  }

  void rowsShowEveryKind() {
    auto s = subject();
    // Drops the requests made by subject(), leaving the single fetch that opening the page causes.
    fake_.clear();
    auto notifications = page(*s);
    QCOMPARE(sentCommands(), QStringList({"notifications"}));
    QCOMPARE(notifications->body(), QString("list"));
    QVERIFY(notifications->showReadAll());
    const brimsel::RowsModel& rows = *notifications->rows();
    QCOMPARE(rows.count(), 10);
    QCOMPARE(column(rows, "icon"),
             QStringList({"chat_bubble_outline", "chat_bubble_outline", "assignment_turned_in",
                          "assignment_turned_in", "assignment_turned_in", "folder_shared", "link",
                          "person_add", "move_to_inbox", "notifications"}));
    QCOMPARE(column(rows, "unread").mid(0, 3), QStringList({"true", "false", "true"}));
    QCOMPARE(column(rows, "subtitle")[0], QString("Борис: посмотрите раздел 3\n14.11 09:05"));
    // Without text only the time line; a decision adds the web pointer.
    QCOMPARE(column(rows, "subtitle")[3], QString("13.11 12:05"));
    QCOMPARE(column(rows, "subtitle")[6],
             QString("Нужно согласовать ссылку на «Смета»\n12.11 15:05 · decision needed in the "
                     "web version"));
    // The rows are worded again from the notifications already held; no new fetch is awaited.
    notifications->setCatalogue(ru_.get());
    QCOMPARE(
        column(*notifications->rows(), "subtitle")[6],
        QString("Нужно согласовать ссылку на «Смета»\n12.11 15:05 · нужно решение в веб-версии"));
  }

  void aReadNotificationWithANodeHandsItOverWithoutMarking() {
    auto s = subject();
    auto notifications = page(*s);
    QSignalSpy node(notifications.get(), &NotificationsController::nodeRequested);
    QSignalSpy sheet(notifications.get(), &NotificationsController::webSheet);
    fake_.set(
        "notifications",
        okReply({{"items",
                  {{{"id", "1"}, {"read", true}, {"node", {{"id", "f-docs"}, {"name", "Д"}}}}}}}));
    // Brings the replaced list into the page. The log is cleared after it, so this fetch is not
    // taken for one made by openTask().
    await(s->notes->refresh());
    fake_.clear();
    await(notifications->openTask(0));
    QCOMPARE(sentCommands(), QStringList());
    QCOMPARE(node.size(), 1);
    QCOMPARE(node[0][0].toMap().value("id").toString(), QString("f-docs"));
    QCOMPARE(sheet.size(), 0);
  }

  void anUnreadNotificationIsMarkedThenOpened() {
    auto s = subject();
    auto notifications = page(*s);
    waitUntil([&] { return notifications->rows()->count() == 10; });
    QSignalSpy node(notifications.get(), &NotificationsController::nodeRequested);
    fake_.clear();
    await(notifications->openTask(rowOf(*notifications->rows(), "notification-100")));
    // The mark goes first and the list is fetched again after it, so the unread state comes from
    // the server and is not just assumed.
    QCOMPARE(sentCommands(), QStringList({"notifications_read", "notifications"}));
    const auto sent = nlohmann::json::parse(fake_.requests("notifications_read").front());
    // The row key "notification-100" stands for the id "100", which is sent as a string. The "all"
    // flag stays false so that nothing else is marked.
    QCOMPARE(QString::fromStdString(sent["ids"].dump()), QString(R"(["100"])"));
    QVERIFY(sent["all"] == false);
    QCOMPARE(node.size(), 1);
    QCOMPARE(node[0][0].toMap().value("id").toString(), QString("n-report"));
  }

  void aDecisionPointsToTheWebVersionOnly() {
    auto s = subject();
    auto notifications = page(*s);
    waitUntil([&] { return notifications->rows()->count() == 10; });
    QSignalSpy node(notifications.get(), &NotificationsController::nodeRequested);
    QSignalSpy sheet(notifications.get(), &NotificationsController::webSheet);
    fake_.clear();
    await(notifications->openTask(rowOf(*notifications->rows(), "notification-106")));
    // Marked read first, then the sheet.
    QCOMPARE(sentCommands(), QStringList({"notifications_read", "notifications"}));
    QCOMPARE(sheet.size(), 1);
    QCOMPARE(sheet[0][0].toString(), QString("Публикация ссылки"));
    QCOMPARE(sheet[0][1].toString(),
             QString("Publication approvals and access requests are decided in the Brimsel web "
                     "version."));
    QCOMPARE(sheet[0][2].toString(), QString("https://drive.acme.example/"));
    QCOMPARE(node.size(), 0);
    QList<QUrl> opened;
    // Replaces the opener with one that records, so the test run starts no browser and the address
    // can be compared.
    notifications->setUrlOpener([&](QUrl url) { opened.append(url); });
    notifications->openWeb(sheet[0][2].toString());
    QCOMPARE(opened, QList<QUrl>({QUrl("https://drive.acme.example/")}));
    // Nothing but a web address with a host is opened, and each refusal says why.
    QSignalSpy said(notifications.get(), &NotificationsController::message);
    for (const char* other : {"file:///etc/passwd", "brimsel://pair?x=1", "smb://host/x"})
      notifications->openWeb(QString::fromLatin1(other));
    // Still the single address from before. The third candidate shows that having a host is not
    // enough when the scheme is not a web one.
    QCOMPARE(opened.size(), 1);
    QCOMPARE(said.size(), 3);
    QCOMPARE(said[2][0].toString(), QString("The address was not opened: it is not a web address"));
  }

  void aFailedMarkIsShownAndTheRestStillRuns() {
    auto s = subject();
    auto notifications = page(*s);
    waitUntil([&] { return notifications->rows()->count() == 10; });
    fake_.set("notifications_read", {{"ok", false}, {"error", "сервер недоступен"}});
    QSignalSpy said(notifications.get(), &NotificationsController::message);
    QSignalSpy node(notifications.get(), &NotificationsController::nodeRequested);
    // Failing to mark does not stop the opening: the error is said once and the node is handed
    // over all the same.
    await(notifications->openTask(rowOf(*notifications->rows(), "notification-100")));
    QCOMPARE(said.size(), 1);
    QCOMPARE(said[0][0].toString(), QString("сервер недоступен"));
    QCOMPARE(node.size(), 1);
  }

  void markAllSendsAllAndTheBadgeFollows() {
    auto s = subject();
    auto notifications = page(*s);
    BellController bell;
    bell.setCatalogue(en_.get());
    bell.setAppState(s->state.get());
    QCOMPARE(bell.badge(), QString("5"));
    QCOMPARE(bell.spoken(), QString("Unread: 5"));
    // Set before the task because readAllTask() is followed by a new list, and both the badge and
    // the empty page are read from that answer.
    fake_.set("notifications", okReply({{"items", Json::array()}, {"unread", 0}}));
    fake_.clear();
    QSignalSpy rang(&bell, &BellController::changed);
    await(notifications->readAllTask());
    const auto sent = nlohmann::json::parse(fake_.requests("notifications_read").front());
    QVERIFY(sent["all"] == true);
    // With "all" set the id list stays empty; the two ways of naming what to mark are not mixed.
    QCOMPARE(QString::fromStdString(sent["ids"].dump()), QString("[]"));
    // A lower bound, since the bell may report more than one change on the way to the final count.
    QVERIFY(rang.size() >= 1);
    QCOMPARE(bell.badge(), QString());
    QCOMPARE(bell.spoken(), QString("Notifications"));
    QCOMPARE(notifications->body(), QString("empty"));
    QVERIFY(!notifications->showReadAll());
  }

  // Qt Test pairs this with the case of the same name and runs that once per row. The rows sit at
  // the limits: 0 and below give no badge, 99 is the last exact number and 100 turns into "99+".
  void theBadgeCountsUpToNinetyNine_data() {
    QTest::addColumn<qint64>("unread");
    QTest::addColumn<QString>("badge");
    QTest::addRow("none") << qint64(0) << "";
    QTest::addRow("negative") << qint64(-3) << "";
    QTest::addRow("one") << qint64(1) << "1";
    QTest::addRow("99") << qint64(99) << "99";
    QTest::addRow("100") << qint64(100) << "99+";
    QTest::addRow("many") << qint64(12345) << "99+";
  }
  void theBadgeCountsUpToNinetyNine() {
    QFETCH(qint64, unread);
    QFETCH(QString, badge);
    QCOMPARE(brimsel::bellBadge(unread), badge);
  }

  void beforeTheFirstFetchThePageWaits() {
    // The answer is held back, so this case cannot use subject(), which would wait for a list that
    // does not come. The page has to say "loading" here, because "empty" would claim that the
    // server has nothing.
    fake_.set("notifications", {{"hang", true}});
    TestPlatform platform;
    AppState state(brimsel::Instance{"default"}, platform.context);
    new brimsel::ServerNotifications(state);
    await(state.refresh());
    NotificationsController notifications;
    notifications.setAppState(&state);
    QCOMPARE(notifications.body(), QString("loading"));
    QCOMPARE(notifications.rows()->count(), 0);
    // Lets the held request go before the locals are destroyed at the end of the case.
    fake_.release();
  }
};

QTEST_GUILESS_MAIN(NotificationsPageTest)
#include "notifications_page_test.moc"
