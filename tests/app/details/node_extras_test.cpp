/*
 * Checks the tag, view and subscription controllers of a node's details against a scripted core,
 * comparing both the rows they show and the JSON they send. A case builds a rig, has page()
 * connect a controller to the catalogue, channel and node, awaits its load and then acts through
 * the task methods. Replies changed with fake_.set() steer later requests, so they must be in
 * place before the task that needs them.
 */
#include <QSignalSpy>
#include <QTest>

#include "await.h"
#include "browser_rig.h"
#include "details/detail_text.h"
#include "details/node_tags.h"
#include "details/node_views.h"
#include "details/subscription.h"
#include "l10n/l.h"
#include "replies.h"
#include "rows.h"

using brimsel::Json;
using brimsel::NodeTagsController;
using brimsel::NodeViewsController;
using brimsel::SubscriptionController;
using brimsel::testing::await;
using brimsel::testing::BrowserRig;
using brimsel::testing::column;
using brimsel::testing::failedReply;
using brimsel::testing::FakeCore;
using brimsel::testing::jsonText;
using brimsel::testing::okReply;

namespace {

// The tags array mixes an object with the bare string "x": reading it has to pass over an entry
// without an id, and idsOf() gives t1 alone.
const Json kNode = {{"id", "n-report"},
                    {"name", "отчёт.2026.pdf"},
                    {"tags", {{{"id", "t1"}, {"name", "Бюджет"}}, "x"}}};

}  // namespace

class NodeExtrasTest : public QObject {
  Q_OBJECT

  FakeCore fake_;
  // Controllers receive plain pointers to the catalogues, so these belong to the test object and
  // outlive the controllers made inside a case.
  std::unique_ptr<brimsel::L> en_ = brimsel::L::lookup("en");
  std::unique_ptr<brimsel::L> ru_ = brimsel::L::lookup("ru");

  // Connects a controller without loading it, so a case can look at the state before the first
  // reply. Cases declare the rig first, so the page using its channel is destroyed before it.
  template <class Page>
  std::unique_ptr<Page> page(BrowserRig& rig, Json node = kNode) {
    auto side = std::make_unique<Page>();
    side->setCatalogue(en_.get());
    side->setChannel(rig.channel());
    side->setNodeJson(std::move(node));
    return side;
  }
  // Loads and then empties the request log, so commands seen later come from the case's own
  // actions. Scripted replies survive clear(), but one for the load has to be set before this
  // call.
  std::unique_ptr<SubscriptionController> subscription(BrowserRig& rig) {
    auto sub = page<SubscriptionController>(rig);
    await(sub->loadTask());
    fake_.clear();
    return sub;
  }

 private slots:
  // The expected times are written for UTC; in another zone the hours would shift.
  void init() { qputenv("TZ", "UTC"); }

  void tagsMarkWhatTheNodeCarries() {
    BrowserRig rig(fake_, "details");
    auto tags = page<NodeTagsController>(rig);
    // Before the load the node's own tags are the marks.
    QCOMPARE(brimsel::idsOf(tags->mine()), QStringList({"t1"}));
    await(tags->loadTask());
    QCOMPARE(rig.commands(), QStringList({"tags", "node_tags"}));
    QCOMPARE(column(*tags->rows(), "key"),
             QStringList({"tag-t1", "tag-t2", "tag-t3", "tag-t4", "tag-t5"}));
    // The node itself names only t1, so the mark on t2 can come only from the node_tags reply.
    QCOMPARE(column(*tags->rows(), "checked"),
             QStringList({"true", "true", "false", "false", "false"}));
    QCOMPARE(column(*tags->rows(), "name")[4], QString("Клиенты"));
    QCOMPARE(tags->footer(),
             QString("Check the tags for this file. Everyone with access to the file sees them."));
  }

  void toggleSendsTheNewSetAndFollowsTheReply() {
    BrowserRig rig(fake_, "details");
    auto tags = page<NodeTagsController>(rig);
    await(tags->loadTask());
    fake_.set("node_tags_set",
              okReply({{"items", {{{"id", "t1"}}, {{"id", "t2"}}, {{"id", "t4"}}}}}));
    // toggleTask() takes a row index and sends the whole set of ids, not the single change. Row 3
    // is t4, which joins the marked t1 and t2.
    await(tags->toggleTask(3));
    QCOMPARE(jsonText(rig.sent("node_tags_set").at(0)),
             QString(R"({"node_id":"n-report","tag_ids":["t1","t2","t4"]})"));
    QCOMPARE(column(*tags->rows(), "checked")[3], QString("true"));
    // Row 0 is t1, now marked, so it is dropped and t2 and t4 go out. The scripted reply still
    // lists t1, t2 and t4, and the marks follow the reply: t1 is on again in the last comparison.
    await(tags->toggleTask(0));
    QCOMPARE(jsonText(rig.sent("node_tags_set").at(1)["tag_ids"]), QString(R"(["t2","t4"])"));
    // A failed save leaves the marks as the last reply set them.
    fake_.set("node_tags_set", failedReply("нет прав"));
    QSignalSpy said(tags.get(), &NodeTagsController::message);
    await(tags->toggleTask(4));
    QCOMPARE(said.at(0).at(0).toString(), QString("нет прав"));
    QCOMPARE(column(*tags->rows(), "checked"),
             QStringList({"true", "true", "false", "true", "false"}));
    QVERIFY(!tags->busy());
  }

  // createTask() depends on the order of two requests: tag_create gives the id, then node_tags_set
  // puts it on the node beside the tags already there. The name is trimmed before it is sent.
  void aNewTagTakesThePaletteInTurnAndGoesOnTheNode() {
    BrowserRig rig(fake_, "details");
    auto tags = page<NodeTagsController>(rig);
    await(tags->loadTask());
    // Five tags, three colours: index 5 modulo 3.
    QCOMPARE(tags->nextColor(), std::optional<QString>("#333333"));
    await(tags->createTask("  Новый  "));
    QCOMPARE(jsonText(rig.sent("tag_create").at(0)),
             QString(R"({"color":"#333333","name":"Новый"})"));
    QCOMPARE(column(*tags->rows(), "key").last(), QString("tag-t6"));
    QCOMPARE(jsonText(rig.sent("node_tags_set").at(0)["tag_ids"]), QString(R"(["t1","t2","t6"])"));
    // An empty name creates nothing.
    await(tags->createTask("   "));
    QCOMPARE(rig.sent("tag_create").size(), std::size_t(1));
  }

  void aTagAlreadyListedIsNotAddedTwiceButStillPutOn() {
    BrowserRig rig(fake_, "details");
    fake_.set("tags", okReply({{"items", {{{"id", "t1"}}, {{"id", "t4"}, {"name", "Отчёты"}}}}}));
    // The core answers with an id that is already listed. Rows are matched by id, so the list
    // stays at two, yet the tag is still put on the node.
    fake_.set("tag_create", okReply({{"id", "t4"}, {"name", "Отчёты"}}));
    auto tags = page<NodeTagsController>(rig);
    await(tags->loadTask());
    await(tags->createTask("Отчёты"));
    // No palette: no colour is sent.
    QCOMPARE(jsonText(rig.sent("tag_create").at(0)), QString(R"({"name":"Отчёты"})"));
    QCOMPARE(column(*tags->rows(), "key"), QStringList({"tag-t1", "tag-t4"}));
    QCOMPARE(rig.sent("node_tags_set").size(), std::size_t(1));
  }

  void aFailedLoadKeepsTheTagsAlreadyRead() {
    BrowserRig rig(fake_, "details");
    // Only one of the two load requests fails. The tag list from the other stays on show beside
    // the error text, with the marks taken from the node.
    fake_.set("node_tags|node_id=n-report", failedReply("нет связи"));
    auto tags = page<NodeTagsController>(rig);
    await(tags->loadTask());
    QCOMPARE(tags->errorText(), QString("нет связи"));
    QCOMPARE(tags->body(), QString("list"));
    QCOMPARE(column(*tags->rows(), "checked")[0], QString("true"));  // from the node
    fake_.set("tags", okReply({{"items", Json::array()}}));
    fake_.set("node_tags|node_id=n-report", okReply({{"items", Json::array()}}));
    await(tags->loadTask());
    QCOMPARE(tags->footer(), QString("Your organization has no tags yet. Create the first one."));
  }

  void viewsReadCountsAndTimes() {
    BrowserRig rig(fake_, "details");
    auto views = page<NodeViewsController>(rig);
    await(views->loadTask());
    QCOMPARE(column(*views->rows(), "key"),
             QStringList({"view-u1", "view-u2", "view-Вера Смирнова", "view-u4"}));
    // The subtitle is put together from what is known: count and time, count alone, or nothing.
    QCOMPARE(column(*views->rows(), "subtitle"),
             QStringList({"1 view · last 14.11.2026 09:30", "3 views · last 13.11.2026 18:00",
                          "5 views", ""}));
    QCOMPARE(views->footer(), QString());
    // A new catalogue rewords the loaded rows without another load. Russian has three plural forms
    // here, which the counts 1, 3 and 5 bring out.
    views->setCatalogue(ru_.get());
    QCOMPARE(column(*views->rows(), "subtitle").mid(0, 3),
             QStringList({"1 просмотр · последний 14.11.2026 09:30",
                          "3 просмотра · последний 13.11.2026 18:00", "5 просмотров"}));
    fake_.set("node_views|node_id=n-report", okReply({{"items", Json::array()}}));
    await(views->loadTask());
    QCOMPARE(views->footer(), QString("Пока никто не просматривал."));
    fake_.set("node_views|node_id=n-report", failedReply("нет связи"));
    await(views->loadTask());
    QCOMPARE(views->errorText(), QString("нет связи"));
    QCOMPARE(views->body(), QString("list"));
  }

  void channelsAreNamedByTheirId() {
    BrowserRig rig(fake_, "details");
    auto sub = subscription(rig);
    QCOMPARE(column(*sub->channels(), "name"),
             QStringList({"Email", "Push notifications", "Мессенджер", "x-other"}));
    sub->setCatalogue(ru_.get());
    QCOMPARE(column(*sub->channels(), "name")[0], QString("На почту"));
    // The id decides and its letter case does not matter: "SmS" gives the catalogue's name
    // although a label is supplied.
    QCOMPARE(brimsel::channelLabel(en_.get(), Json{{"id", "SmS"}, {"label", "x"}}), QString("SMS"));
  }

  void theLastChannelStaysWhileAnEventIsOn() {
    BrowserRig rig(fake_, "details");
    auto sub = subscription(rig);
    QSignalSpy said(sub.get(), &SubscriptionController::message);
    // setTask() takes true for channels or false for events, then the row index and the wanted
    // value. Turning off the last channel stops before anything is sent.
    await(sub->setTask(true, 0, false));
    QCOMPARE(rig.commands(), QStringList());
    QCOMPARE(column(*sub->channels(), "on")[0], QString("true"));
    QCOMPARE(said.at(0).at(0).toString(),
             QString("At least one channel is needed. To unfollow, turn off the events."));
  }

  void anEventWithEveryChannelOffSwitchesTheFirstOn() {
    BrowserRig rig(fake_, "details");
    fake_.set("subscription|node_id=n-report",
              okReply({{"events", {{"items", {{{"id", "comment"}, {"on", false}}}}}},
                       {"channels", {{"items", {{{"id", "email"}}, {{"id", "push"}}}}}}}));
    auto sub = subscription(rig);
    // Neither channel has an "on" field and both count as off, so turning the event on adds the
    // first one, email, to the same request.
    await(sub->setTask(false, 0, true));
    QCOMPARE(jsonText(rig.sent("subscription_set").at(0)),
             QString(R"({"channels":["email"],"events":["comment"],"node_id":"n-report"})"));
    QCOMPARE(column(*sub->channels(), "on"), QStringList({"true", "false"}));
  }

  void theLastEventOffUnfollowsAndClearsTheChannels() {
    BrowserRig rig(fake_, "details");
    auto sub = subscription(rig);
    // This was the one event still on. With no events left, the channels are cleared in the same
    // request, so the rule of keeping one channel does not apply.
    await(sub->setTask(false, 0, false));
    QCOMPARE(jsonText(rig.sent("subscription_set").at(0)),
             QString(R"({"channels":[],"events":[],"node_id":"n-report"})"));
    QCOMPARE(column(*sub->channels(), "on"), QStringList({"false", "false", "false", "false"}));
  }

  void withoutChannelsARefusalPutsTheSwitchBack() {
    BrowserRig rig(fake_, "details");
    fake_.set("subscription|node_id=n-report",
              okReply({{"events", {{"items", {{{"id", "comment"}, {"on", false}}}}}}}));
    fake_.set("subscription_set", failedReply("Выберите, куда присылать"));
    auto sub = subscription(rig);
    QSignalSpy said(sub.get(), &SubscriptionController::message);
    // There is no channel to switch on, so the request goes out with an empty list. The refusal
    // turns the event back off and its error text becomes the message.
    await(sub->setTask(false, 0, true));
    QCOMPARE(jsonText(rig.sent("subscription_set").at(0)),
             QString(R"({"channels":[],"events":["comment"],"node_id":"n-report"})"));
    QCOMPARE(column(*sub->events(), "on"), QStringList({"false"}));
    QCOMPARE(said.at(0).at(0).toString(), QString("Выберите, куда присылать"));
    QCOMPARE(sub->channels()->count(), 0);
    QVERIFY(!sub->busy());
  }
};

QTEST_GUILESS_MAIN(NodeExtrasTest)
#include "node_extras_test.moc"
