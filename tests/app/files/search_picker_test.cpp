/*
 * Drives the search page and the folder picker against a fake core, without a window. Each test
 * builds a BrowserRig on the one shared FakeCore and sets special replies where the defaults do
 * not fit. It then acts on a controller as the screen would and waits for the event loop to bring
 * the answer into the rows and texts. The rig also records the requests sent, so the tests can
 * check what was not sent. Pages use the rig's channel or browser, so a rig is declared before its
 * page and destroyed after it.
 */
#include <QSignalSpy>
#include <QTest>

#include "browser/folder_picker.h"
#include "browser/search_page.h"
#include "browser_rig.h"
#include "l10n/l.h"

using brimsel::FolderPickerController;
using brimsel::Json;
using brimsel::PickPurpose;
using brimsel::SearchController;
using brimsel::testing::await;
using brimsel::testing::BrowserRig;
using brimsel::testing::FakeCore;
using brimsel::testing::waitUntil;

namespace {

// The envelope of a successful reply. Replies with extra settings such as a delay carry this same
// envelope under "reply".
Json ok(Json result) { return {{"ok", true}, {"result", std::move(result)}}; }

// A row without the role gives an empty string instead of being skipped, so positions in the list
// stay equal to row numbers in the model.
QStringList column(const brimsel::RowsModel& model, const char* role) {
  QStringList out;
  for (const QVariantMap& row : model.rows()) out.append(row.value(role).toString());
  return out;
}

// Gives the first match, or -1 when the value is absent; openIn() relies on the -1 to stop before
// it opens anything.
int rowOf(const brimsel::RowsModel& model, const char* role, const QString& value) {
  return static_cast<int>(column(model, role).indexOf(value));
}

}  // namespace

class SearchPickerTest : public QObject {
  Q_OBJECT

  FakeCore fake_;
  // Pages get raw pointers from these two members. The pages are locals of the tests, so the
  // members outlive them.
  std::unique_ptr<brimsel::L> en_ = brimsel::L::lookup("en");
  std::unique_ptr<brimsel::L> ru_ = brimsel::L::lookup("ru");

  // The page starts idle: nothing is requested until a test sets text, submits or asks for more.
  std::unique_ptr<SearchController> search(BrowserRig& rig) {
    auto page = std::make_unique<SearchController>();
    page->setCatalogue(en_.get());
    page->setChannel(rig.channel());
    return page;
  }

  // Returns once the first list has loaded or the wait has run out. The result of the wait is
  // dropped, so a picker that never loads shows up as a failed check in the calling test.
  std::unique_ptr<FolderPickerController> picker(BrowserRig& rig, Json placing, PickPurpose purpose,
                                                 QSet<QString> exclude = {},
                                                 brimsel::L* l = nullptr) {
    // The catalogue is set only after construction, so nothing read from the page before the next
    // line could be in the right language.
    auto page = std::make_unique<FolderPickerController>(rig.browser(), std::move(placing), purpose,
                                                         std::move(exclude));
    // A null l means English.
    page->setCatalogue(l ? l : en_.get());
    waitUntil([&] { return page->body() != "loading"; });
    return page;
  }

  // The role picks the list: "kind" looks among the places, while another role such as "id" looks
  // among the folders of the open place. A failed check in here leaves only this helper; the
  // calling test is marked as failed but runs on.
  void openIn(FolderPickerController& page, const char* role, const QString& value) {
    // The role is wrapped in a QByteArray because == on two plain char pointers would compare
    // addresses, not text.
    const int row =
        rowOf(role == QByteArray("kind") ? *page.places() : *page.folders(), role, value);
    QVERIFY2(row >= 0, qPrintable(value));
    if (role == QByteArray("kind")) {
      page.openPlace(row);
    } else {
      page.openFolder(row);
    }
    // This works only if opening switches the body to "loading" before it returns; otherwise the
    // wait would end at once on the old list.
    QVERIFY(waitUntil([&] { return page.body() != "loading"; }));
  }

 private slots:
  // Four texts come 100 ms apart, and just the last may reach the core. The delay before sending
  // must therefore restart with each text.
  void typingSendsOneRequest() {
    BrowserRig rig(fake_);
    auto page = search(rig);
    QVERIFY(page->showHint());
    for (const char* text : {"о", "от", "отч", "отчёт"}) {
      page->setText(text);
      QTest::qWait(100);
    }
    // By now about 400 ms have passed since the first text but only 100 ms since the last, so a
    // delay counted from the first could already have fired.
    QVERIFY(rig.sent("search").empty());
    QVERIFY(waitUntil([&] { return !rig.sent("search").empty(); }));
    // Leaves time for a second, unwanted request to appear before the count is taken.
    QTest::qWait(500);
    const auto sent = rig.sent("search");
    QCOMPARE(sent.size(), std::size_t(1));
    QVERIFY(sent[0] == Json({{"q", "отчёт"}}));
    QVERIFY(waitUntil([&] { return page->results()->count() == 2; }));
    QCOMPARE(column(*page->results(), "name"), QStringList({"Отчёт.pdf", "Документы"}));
    // A folder never shows a size, even when the server sends one.
    QVERIFY(column(*page->results(), "subtitle").at(0).startsWith("512 KB · 14.11 "));
    // Sizes are written like "512 KB", so a subtitle without a "B" has no size in it.
    QVERIFY(!column(*page->results(), "subtitle").at(1).contains("B"));
    QVERIFY(page->showMore());
    // Blanks send nothing and bring the hint back.
    page->setText("   ");
    page->submit();
    // Three blanks count as an empty query: the hint returns and the number of requests stays at
    // one, even after an explicit submit.
    QVERIFY(page->showHint());
    QCOMPARE(rig.sent("search").size(), std::size_t(1));
  }

  // The query goes out trimmed: "  отчёт " is sent as "отчёт". The next page repeats that query
  // with the cursor "c1" and adds its one row behind the two already there, giving three.
  void showMoreAppends() {
    BrowserRig rig(fake_);
    auto page = search(rig);
    page->setText("  отчёт ");
    page->submit();
    QVERIFY(waitUntil([&] { return page->results()->count() == 2; }));
    page->more();
    QVERIFY(waitUntil([&] { return page->results()->count() == 3; }));
    QVERIFY(rig.sent("search").back() == Json({{"q", "отчёт"}, {"cursor", "c1"}}));
    QCOMPARE(column(*page->results(), "id"), QStringList({"n-report", "f-docs", "n-notes"}));
    QVERIFY(!page->showMore());  // the last page
    page->setText("пусто");
    page->submit();
    // Checks busy() as well, because a list that is merely cleared when a request starts would
    // also have no rows.
    QVERIFY(waitUntil([&] { return page->results()->count() == 0 && !page->busy(); }));
    QCOMPARE(page->nothingText(), QString("Nothing found for \"пусто\""));
    // A failure keeps the results and shows its text.
    rig.fake.set("search", {{"ok", false}, {"error", "поиск недоступен"}});
    page->setText("x");
    page->submit();
    QVERIFY(waitUntil([&] { return page->hasError(); }));
    QCOMPARE(page->errorText(), QString("поиск недоступен"));
    QVERIFY(!page->showHint());
  }

  // An answer counts only while its query is still the current one. The slow reply takes 400 ms,
  // and the 600 ms waits outlast it, so a late answer would be seen if it were let in.
  void aSlowAnswerIsDropped() {
    BrowserRig rig(fake_);
    auto page = search(rig);
    // The key with "|q=" applies to that query alone; "быстро" still gets the default reply with
    // two rows.
    rig.fake.set(
        "search|q=медленно",
        {{"reply", ok({{"items", {{{"id", "slow"}, {"name", "slow"}}}}})}, {"delay_ms", 400}});
    page->setText("медленно");
    page->submit();
    page->setText("быстро");
    page->submit();
    QVERIFY(waitUntil([&] { return page->results()->count() == 2; }));
    QTest::qWait(600);
    QVERIFY(!column(*page->results(), "id").contains("slow"));
    // Also after the field was emptied.
    page->setText("медленно");
    page->submit();
    page->setText("");
    page->submit();
    QVERIFY(page->showHint());
    // Emptying the field must also end the busy state at once, although the core has yet to
    // answer.
    QVERIFY(!page->busy());
    QTest::qWait(600);
    QVERIFY(page->showHint());
    QCOMPARE(page->results()->count(), 0);
    // Closing the page while a request runs leaves nothing behind.
    page->setText("медленно");
    page->submit();
    page->dispose();
    QTest::qWait(600);
    QCOMPARE(page->results()->count(), 0);
  }

  void pickerTexts() {
    struct Case {
      PickPurpose purpose;
      QString en;
      QString enButton;
      QString ru;
      QString ruButton;
    };
    // The wording depends on the purpose as a whole: the upload and shortcut titles are built
    // differently from copy and move, so each purpose has its own row in both languages.
    const QList<Case> cases = {
        {PickPurpose::copy, "Copy \"a.txt\" to", "Copy here", "Куда скопировать «a.txt»",
         "Копировать сюда"},
        {PickPurpose::move, "Move \"a.txt\" to", "Move here", "Куда переместить «a.txt»",
         "Переместить сюда"},
        {PickPurpose::upload, "Where to upload \"a.txt\"", "Upload here", "Куда загрузить «a.txt»",
         "Загрузить сюда"},
        {PickPurpose::shortcut, "Where to create a shortcut to \"a.txt\"", "Create shortcut here",
         "Где создать ярлык на «a.txt»", "Создать ярлык здесь"},
    };
    for (const Case& c : cases) {
      BrowserRig rig(fake_);
      auto page = picker(rig, {{"id", "x"}, {"name", "a.txt"}}, c.purpose);
      QCOMPARE(page->title(), c.en);
      QCOMPARE(page->buttonText(), c.enButton);
      QCOMPARE(page->subtitle(), QString("Browse"));
      // The language changes on an open picker, and the checks follow without a wait, so the texts
      // must be right as soon as this call returns.
      page->setCatalogue(ru_.get());
      QCOMPARE(page->title(), c.ru);
      QCOMPARE(page->buttonText(), c.ruButton);
      QCOMPARE(page->subtitle(), QString("Обзор"));
    }
  }

  void pickerPlacesAndFolders() {
    BrowserRig rig(fake_);
    auto page = picker(rig, {{"id", "f-docs"}, {"name", "Документы"}, {"parent_id", "r1"}},
                       PickPurpose::move, {"f-empty"});
    QCOMPARE(page->body(), QString("places"));
    // Only ready personal, shared and teams places, with built-in titles in English.
    QCOMPARE(column(*page->places(), "kind"), QStringList({"personal", "shared", "teams"}));
    QCOMPARE(column(*page->places(), "title"),
             QStringList({"My drive", "Shared with me", "My teams"}));
    QVERIFY(!page->folderOpen());
    openIn(*page, "kind", "personal");
    QCOMPARE(page->subtitle(), QString("My drive"));
    // Not the item itself, not excluded, no shortcuts, files or external folders; by name.
    QCOMPARE(column(*page->folders(), "id"), QStringList({"f-ro", "f-photo"}));
    QVERIFY(page->folderOpen());
    QCOMPARE(page->blocked(), QString("The item is already in this folder"));
    // Set up before the first choose(), so that the blocked call and the allowed one are counted
    // by the same spy.
    QSignalSpy finished(page.get(), &FolderPickerController::finished);
    page->choose();  // blocked: nothing
    QCOMPARE(finished.size(), 0);
    // A folder that cannot be added to is still listed and can be opened; only choosing it is
    // blocked.
    openIn(*page, "id", "f-ro");
    QCOMPARE(page->blocked(),
             QString("You cannot add to this folder: set by the owner or administrator"));
    page->back();
    // Waits for the subtitle, not the body, because it is the subtitle that shows which folder the
    // picker has gone back to.
    QVERIFY(waitUntil([&] { return page->subtitle() == "My drive"; }));
    openIn(*page, "id", "f-photo");
    QVERIFY(page->blocked().isEmpty());
    QCOMPARE(column(*page->folders(), "name"), QStringList({"Отпуск"}));
    page->choose();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toMap().value("id").toString(), QString("f-photo"));
    QCOMPARE(finished[0][0].toMap().value("name").toString(), QString("Фото"));
  }

  void pickerBlocksAndBack() {
    struct Case {
      const char* name;
      PickPurpose purpose;
      Json placing;
      bool blockedInRoot;
    };
    // Only a move is blocked in the item's own parent, "r1"; a copy may go there. A bulk move has
    // an empty id, so the block has to come from parent_id alone. Without a parent_id there is
    // nothing to compare with.
    const QList<Case> cases = {
        {"copy into its own folder",
         PickPurpose::copy,
         {{"id", "n"}, {"name", "n"}, {"parent_id", "r1"}},
         false},
        {"bulk move from the folder",
         PickPurpose::move,
         {{"id", ""}, {"name", "2"}, {"parent_id", "r1"}},
         true},
        {"upload without a parent", PickPurpose::upload, {{"id", ""}, {"name", "f"}}, false},
    };
    for (const Case& c : cases) {
      BrowserRig rig(fake_);
      auto page = picker(rig, c.placing, c.purpose);
      openIn(*page, "kind", "personal");
      // For the bulk move blockedInRoot is true, so isEmpty() must be false; for the other two it
      // is the reverse.
      QVERIFY2(page->blocked().isEmpty() != c.blockedInRoot, c.name);
    }
    // A team storage list shows no button until a folder is open; back at
    // the first level returns to the places, and closing there gives none.
    BrowserRig rig(fake_);
    // The teams row is still found below, so the first level does not depend on the items of this
    // reply.
    rig.fake.set("places", ok({{"items", Json::array()}}));
    auto page = picker(rig, {{"id", ""}, {"name", "f"}}, PickPurpose::upload);
    openIn(*page, "kind", "teams");
    QVERIFY(!page->folderOpen());
    QVERIFY(!page->atPlaces());
    QSignalSpy finished(page.get(), &FolderPickerController::finished);
    page->back();
    QVERIFY(waitUntil([&] { return page->atPlaces() && page->body() == "places"; }));
    QCOMPARE(finished.size(), 0);
    page->back();
    QCOMPARE(finished.size(), 1);
    // A null value tells the receiver that the picker was closed without a folder, unlike the map
    // with id and name that choose() sends.
    QVERIFY(finished[0][0].isNull());
  }

  // A failed listing while offline must still end the loading state: the picker shows its places
  // with no rows to open.
  void offlinePickerOffersNothing() {
    BrowserRig rig(fake_);
    rig.offlineOn = true;
    rig.fake.set("list_remote", {{"ok", false}, {"error", "нет сети"}, {"code", "network"}});
    auto page = picker(rig, {{"id", ""}, {"name", "f"}}, PickPurpose::upload);
    QCOMPARE(page->body(), QString("places"));
    QCOMPARE(page->places()->count(), 0);
  }
};

// Runs on a core application without a GUI, which still provides the event loop that the waits
// need. The moc output is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(SearchPickerTest)
#include "search_picker_test.moc"
