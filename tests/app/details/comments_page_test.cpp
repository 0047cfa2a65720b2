/*
 * Exercises CommentsController against scripted replies: joining pages into one list, naming
 * authors, cutting long texts, and sending, editing and deleting comments. A test builds a
 * BrowserRig on the fixture's FakeCore, overrides replies where it needs to, gets a controller
 * from page() and awaits its tasks. It then checks both ends: the requests the rig recorded, and
 * the rows, texts and signals the controller exposes. Replies meant for the first load have to be
 * set before page(), which loads at once unless told not to.
 */
#include "details/comments_page.h"

#include <QSignalSpy>
#include <QTest>

#include "await.h"
#include "browser_rig.h"
#include "l10n/l.h"
#include "replies.h"
#include "rows.h"

using brimsel::CommentsController;
using brimsel::Json;
using brimsel::testing::await;
using brimsel::testing::BrowserRig;
using brimsel::testing::column;
using brimsel::testing::failedReply;
using brimsel::testing::FakeCore;
using brimsel::testing::jsonText;
using brimsel::testing::okReply;

// Qt Test runs the private slots as tests, apart from the reserved init(). A slot ending in _data
// fills a table, and the slot with the same name less that ending runs once per row.
class CommentsPageTest : public QObject {
  Q_OBJECT

  FakeCore fake_;
  // Controllers get this catalogue as a bare pointer, so it has to outlive them. As a member it
  // does, since the controllers are locals of the tests.
  std::unique_ptr<brimsel::L> en_ = brimsel::L::lookup("en");

  // Catalogue, channel and node are set before the load starts. Pass load = false to attach a spy
  // first or to limit the wait. The controller works over the rig's channel, so declare it after
  // the rig and it is destroyed first.
  std::unique_ptr<CommentsController> page(BrowserRig& rig, bool load = true) {
    auto comments = std::make_unique<CommentsController>();
    comments->setCatalogue(en_.get());
    comments->setChannel(rig.channel());
    comments->setNodeJson({{"id", "n-report"}, {"name", "отчёт.2026.pdf"}});
    if (load) await(comments->loadTask());
    return comments;
  }

 private slots:
  // Runs before each test and data row. With the zone fixed to UTC, a created_at of 10:01Z is
  // expected as 10:01 on any machine.
  void init() { qputenv("TZ", "UTC"); }

  void threePagesShowTogether() {
    BrowserRig rig(fake_, "details");
    auto comments = page(rig, false);
    // The spy is attached before the load, so that the change at its start is counted too.
    QSignalSpy changed(comments.get(), &CommentsController::changed);
    await(comments->loadTask());
    QCOMPARE(rig.commands(), QStringList({"comments", "comments", "comments"}));
    const auto sent = rig.sent("comments");
    // The second request carries the cursor from the first page's reply. The comparison is on
    // dumped text, so key order counts as well.
    QCOMPARE(QString::fromStdString(sent[1].dump()),
             QString(R"({"cursor":"p2","node_id":"n-report"})"));
    QCOMPARE(column(*comments->rows(), "key"),
             QStringList({"comment-c1", "comment-c2", "comment-c3", "comment-c4"}));
    QCOMPARE(comments->body(), QString("list"));
    QCOMPARE(comments->title(), QString("отчёт.2026.pdf"));
    // The third comment has no usable author name: its subtitle starts with the date and has no
    // leading separator. An edited comment gets a suffix after the time.
    QCOMPARE(column(*comments->rows(), "subtitle"),
             QStringList({"Борис Иванов · 11.11.2026 10:01", "You · 12.11.2026 10:02",
                          "13.11.2026 10:03 · edited", "You · 14.11.2026 10:04"}));
    // An author with neither name nor e-mail has the avatar of "You".
    QCOMPARE(column(*comments->rows(), "avatar")[2], QString("You"));
    QCOMPARE(column(*comments->rows(), "mine"), QStringList({"false", "true", "false", "true"}));
    // Nothing is shown between the pages: one change when the load begins,
    // one when it ends.
    QCOMPARE(changed.size(), 2);
  }

  // The server names a colleague inside a comment as it names people in
  // other records: by display name and login.
  void aColleagueIsNamedAsTheServerNamesThem_data() {
    QTest::addColumn<QByteArray>("author");
    QTest::addColumn<QString>("name");
    // The display name wins over the login when both are present; the login serves only when there
    // is no name.
    QTest::addRow("display name")
        << QByteArray(R"({"user_id":"u-2","login":"boris","display_name":"Борис Иванов"})")
        << "Борис Иванов";
    QTest::addRow("login only") << QByteArray(R"({"user_id":"u-2","login":"boris"})") << "boris";
    // A name of spaces counts as no name, so the e-mail is used.
    QTest::addRow("blank name") << QByteArray(R"({"name":"  ","email":"b@acme.example"})")
                                << "b@acme.example";
  }
  void aColleagueIsNamedAsTheServerNamesThem() {
    QFETCH(QByteArray, author);
    QFETCH(QString, name);
    BrowserRig rig(fake_, "details");
    // The extra pair of braces around the comment makes "items" an array of one object; without it
    // the pairs would form the object itself. The author arrives as JSON text from the data row
    // and is parsed here.
    fake_.set("comments|node_id=n-report",
              okReply({{"items",
                        {{{"id", "c1"},
                          {"text", "Срочно"},
                          {"mine", false},
                          {"author", Json::parse(author.toStdString())},
                          {"created_at", "2026-11-11T10:01:00Z"}}}}}));
    auto comments = page(rig);
    QCOMPARE(column(*comments->rows(), "subtitle"), QStringList({name + " · 11.11.2026 10:01"}));
    QCOMPARE(column(*comments->rows(), "avatar"), QStringList({name}));
  }

  // A long comment is shown cut in its row; its pieces give the whole text
  // back, each small enough for one drawn item.
  void aLongCommentIsCutInTheListAndWholeInPieces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::addRow("short") << QString("Срочно, посмотрите") << false;
    // The limit is inclusive: a text of exactly kRowChars is shown whole.
    QTest::addRow("exactly the row's size")
        << QString(CommentsController::kRowChars, QChar(u'ж')) << false;
    QTest::addRow("20,000 characters") << QString(20000, QChar(u'ж')) << true;
    // Many short lines, so that the limit on lines is tested and not just the one on characters.
    QTest::addRow("20,000 lines") << QString("строка\n").repeated(20000) << true;
    QTest::addRow("200,000 characters") << QString("слово ").repeated(40000).left(200000) << true;
    // The cut falls between the halves of an emoji.
    QTest::addRow("a character across the cut")
        << QString(CommentsController::kRowChars - 1, QChar(u'a')) + QString::fromUtf8("😀") +
               QString(3000, QChar(u'b'))
        << true;
  }
  void aLongCommentIsCutInTheListAndWholeInPieces() {
    QFETCH(QString, text);
    QFETCH(bool, cut);
    BrowserRig rig(fake_, "details");
    fake_.set("comments|node_id=n-report", okReply({{"items",
                                                     {{{"id", "c1"},
                                                       {"text", text.toStdString()},
                                                       {"mine", false},
                                                       {"author", {{"name", "Борис"}}},
                                                       {"created_at", "2026-11-11T10:01:00Z"}}}}}));
    auto comments = page(rig);
    QCOMPARE(column(*comments->rows(), "cut"), QStringList({cut ? "true" : "false"}));
    const QString shown = column(*comments->rows(), "title").front();
    // The one extra character is the ellipsis of a cut text.
    QVERIFY(shown.size() <= CommentsController::kRowChars + 1);
    // Fewer than kRowLines line breaks means at most kRowLines lines.
    QVERIFY(shown.count('\n') < CommentsController::kRowLines);
    if (cut) {
      QVERIFY(shown.endsWith(QChar(0x2026)));
      // The unit before the ellipsis must not be the first half of a split pair.
      QVERIFY(!shown.at(shown.size() - 2).isHighSurrogate());
      // Without its ellipsis the title must be an exact prefix of the text, so nothing may be
      // trimmed or replaced at the cut.
      QVERIFY(text.startsWith(shown.chopped(1)));
    } else {
      QCOMPARE(shown, text);
    }
    // The pieces are joined with no separator, so line breaks have to stay inside them. An empty
    // piece would not show in the joined text, which is why the loop checks for it.
    const QStringList chunks = comments->chunksOf("c1");
    QCOMPARE(chunks.join(QString()), text);
    for (const QString& chunk : chunks) {
      QVERIFY(!chunk.isEmpty());
      QVERIFY(chunk.size() <= CommentsController::kChunkChars);
      QVERIFY(chunk.count('\n') <= CommentsController::kChunkLines);
      // A piece that ended on a high surrogate would draw a broken character, although the joined
      // text would still be right.
      QVERIFY(!chunk.back().isHighSurrogate());
    }
  }

  void aFailedPageKeepsTheEarlierList() {
    BrowserRig rig(fake_, "details");
    // Only the third page fails. The first two arrive, yet their comments are not shown, because a
    // first load is shown only when complete.
    fake_.set("comments|cursor=p3", failedReply("нет связи"));
    auto comments = page(rig);
    // The first load: no list, only the error.
    QCOMPARE(comments->body(), QString("loading"));
    QCOMPARE(comments->errorText(), QString("нет связи"));
    // An empty last page lets the load finish, leaving the three comments of the first two pages.
    fake_.set("comments|cursor=p3", okReply({{"items", Json::array()}}));
    await(comments->loadTask());
    QVERIFY(!comments->hasError());
    QCOMPARE(comments->rows()->count(), 3);
    // Now a list is already shown, so the same failure sets the error and leaves the three rows in
    // place.
    fake_.set("comments|cursor=p3", failedReply("снова нет связи"));
    await(comments->loadTask());
    QCOMPARE(comments->errorText(), QString("снова нет связи"));
    QCOMPARE(comments->rows()->count(), 3);
  }

  void aRepeatedCursorEndsTheLoad_data() {
    QTest::addColumn<QString>("repeat");
    // Page p2 names itself as the next page: two requests, then the load must stop.
    QTest::addRow("same page again") << "p2";
    // Here p2 leads to p3 and p3 back to p2. Comparing a cursor with just the previous one would
    // miss this loop; the cursors already used have to be remembered.
    QTest::addRow("back to an earlier page") << "p2-again";
  }
  void aRepeatedCursorEndsTheLoad() {
    QFETCH(QString, repeat);
    BrowserRig rig(fake_, "details");
    if (repeat == "p2") {
      fake_.set("comments|cursor=p2",
                okReply({{"items", {{{"id", "c3"}, {"text", "a"}}}}, {"next_cursor", "p2"}}));
    } else {
      fake_.set("comments|cursor=p2",
                okReply({{"items", {{{"id", "c3"}}}}, {"next_cursor", "p3"}}));
      fake_.set("comments|cursor=p3",
                okReply({{"items", {{{"id", "c4"}}}}, {"next_cursor", "p2"}}));
    }
    auto comments = page(rig, false);
    // The wait is limited, so an endless load fails the test with a message and does not hang it.
    QVERIFY2(await(comments->loadTask(), 5000), "the load never ended");
    // The longer loop needs the first page, p2 and p3; a fourth request would mean that a page was
    // fetched twice.
    QVERIFY(rig.commands().size() <= 3);
    QCOMPARE(comments->errorText(),
             QString("The server keeps repeating the same page of comments; the comments loaded "
                     "so far are shown."));
    // Unlike a failed page, a repeated cursor on the first load still shows what has arrived,
    // together with the error.
    QCOMPARE(comments->body(), QString("list"));
    QVERIFY(comments->rows()->count() >= 3);
    QVERIFY(!comments->loading());
  }

  void sendAppendsAndClearsTheField() {
    BrowserRig rig(fake_, "details");
    auto comments = page(rig);
    // Blank text neither enables sending nor sends when the task is called directly.
    comments->setText("   ");
    QVERIFY(!comments->canSend());
    await(comments->sendTask());
    QCOMPARE(rig.sent("comment_add").size(), std::size_t(0));
    comments->setText("  Новый комментарий \n");
    QVERIFY(comments->canSend());
    await(comments->sendTask());
    const auto sent = rig.sent("comment_add");
    // The text goes out trimmed at both ends.
    QCOMPARE(QString::fromStdString(sent.at(0).dump()),
             QString(R"({"node_id":"n-report","text":"Новый комментарий"})"));
    QCOMPARE(comments->text(), QString());
    // The new comment comes last, under the id from the server's reply.
    QCOMPARE(column(*comments->rows(), "key").last(), QString("comment-c9"));
    // A failed send keeps the text.
    fake_.set("comment_add", failedReply("слишком длинно"));
    // A failed send is reported through the message signal.
    QSignalSpy said(comments.get(), &CommentsController::message);
    comments->setText("ещё");
    await(comments->sendTask());
    QCOMPARE(comments->text(), QString("ещё"));
    QCOMPARE(said.at(0).at(0).toString(), QString("слишком длинно"));
    // Four loaded comments and the one sent; the failed send adds no row.
    QCOMPARE(comments->rows()->count(), 5);
  }

  void aSendOnAnEmptyPageMakesTheList() {
    BrowserRig rig(fake_, "details");
    // Both the general and the node's own reply are set to fail, so the page starts without a
    // list.
    fake_.set("comments", failedReply("нет связи"));
    fake_.set("comments|node_id=n-report", failedReply("нет связи"));
    auto comments = page(rig);
    comments->setText("Первый");
    await(comments->sendTask());
    // The sent comment alone turns the page into a list of one row, with no new load.
    QCOMPARE(comments->body(), QString("list"));
    QCOMPARE(comments->rows()->count(), 1);
  }

  void editSendsOnlyARealChange_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("sends");
    // The padding is trimmed before the comparison, so this answer equals the comment's present
    // text and nothing is sent.
    QTest::addRow("same text") << " Готово, поправила " << false;
    QTest::addRow("empty") << "   " << false;
    QTest::addRow("changed") << "Исправлено " << true;
  }
  void editSendsOnlyARealChange() {
    QFETCH(QString, answer);
    QFETCH(bool, sends);
    BrowserRig rig(fake_, "details");
    auto comments = page(rig);
    // Row 1 is c2, the user's own comment, and row 0 is a colleague's.
    QVERIFY(comments->mine(1));
    QVERIFY(!comments->mine(0));
    await(comments->editTask(comments->idAt(1), answer));
    const auto sent = rig.sent("comment_edit");
    QCOMPARE(sent.size(), std::size_t(sends ? 1 : 0));
    if (!sends) return;
    QCOMPARE(QString::fromStdString(sent[0].dump()),
             QString(R"({"comment_id":"c2","text":"Исправлено"})"));
    // The row changes in place: new text, same author and time, and now the edited suffix.
    QCOMPARE(column(*comments->rows(), "title")[1], QString("Исправлено"));
    QCOMPARE(column(*comments->rows(), "subtitle")[1], QString("You · 12.11.2026 10:02 · edited"));
  }

  void deleteRemovesEveryEntryOfTheId() {
    BrowserRig rig(fake_, "details");
    fake_.set(
        "comments|node_id=n-report",
        okReply({{"items", {{{"id", "c1"}, {"mine", true}}, {{"id", "c2"}}, {{"id", "c1"}}}}}));
    auto comments = page(rig);
    await(comments->removeTask("c1"));
    QCOMPARE(QString::fromStdString(rig.sent("comment_delete").at(0).dump()),
             QString(R"({"comment_id":"c1"})"));
    QCOMPARE(column(*comments->rows(), "key"), QStringList({"comment-c2"}));
    // A refused delete leaves the row where it was.
    fake_.set("comment_delete", failedReply("нельзя"));
    await(comments->removeTask("c2"));
    QCOMPARE(comments->rows()->count(), 1);
    // A comment that is no longer listed is left alone.
    await(comments->removeTask("c1"));
    // Two requests in all: c1 deleted and c2 refused. The last call finds no c1 in the list and
    // sends nothing.
    QCOMPARE(rig.sent("comment_delete").size(), std::size_t(2));
  }
};

// No test needs a window, so the main function starts a core application without a GUI. The moc
// output is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(CommentsPageTest)
#include "comments_page_test.moc"
