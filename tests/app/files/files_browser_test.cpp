/*
 * Checks the file browser's navigation, listing, sorting and permission answers against a scripted
 * core, without a real server. A test builds a rig on the shared fake core, scripts replies by
 * command name, loads the root, then opens a place and perhaps folders. After that it compares the
 * browser's fields, its change signals and the commands the fake recorded. Order matters: places
 * come from the root load, and a reply has to be scripted before the step that asks for it.
 * Several tests leave a step unawaited on purpose, to look at the browser while a reply is still
 * under way.
 */
#include "browser/files_browser.h"

#include <QTest>

#include "browser/node.h"
#include "browser_rig.h"
#include "l10n/l.h"

using brimsel::Crumb;
using brimsel::CrumbMode;
using brimsel::FilesBrowser;
using brimsel::FilesSort;
using brimsel::Json;
using brimsel::NodeList;
using brimsel::Place;
using brimsel::PlaceKind;
using brimsel::testing::await;
using brimsel::testing::BrowserRig;
using brimsel::testing::FakeCore;
using brimsel::testing::idsOf;
using brimsel::testing::waitUntil;

namespace {

// Both sides are wrapped in Json, so a plain bool, number or string compares with a parsed value.
// The actual expression is written out twice, so keep side effects out of it. Put a braced
// expected value inside Json(...), because the preprocessor splits macro arguments at commas that
// no parentheses enclose.
#define JSON_EQ(actual, expected) \
  QVERIFY2(Json(actual) == Json(expected), Json(actual).dump().c_str())

// Builds the envelope of a successful reply. Failures are spelled out in the tests, since they
// differ in error text and in whether they carry a code, which decides the offline fallback.
Json ok(Json result) { return {{"ok", true}, {"result", std::move(result)}}; }

// Finds the first place of a kind and returns a pointer into the browser's own list, or null if
// the kind is not listed. Tests that load again before using a place copy it first, because a
// reload may replace that list.
const Place* placeOf(const FilesBrowser& browser, PlaceKind kind) {
  for (const Place& place : browser.places()) {
    if (place.kind == kind) return &place;
  }
  return nullptr;
}

}  // namespace

class FilesBrowserTest : public QObject {
  Q_OBJECT

  FakeCore fake_;
  // Both languages are needed by placeLabels, where the same place gets a different label source
  // in each.
  std::unique_ptr<brimsel::L> en_ = brimsel::L::lookup("en");
  std::unique_ptr<brimsel::L> ru_ = brimsel::L::lookup("ru");

  // A browser of the rig with its root loaded and `folder` of My drive open.
  std::unique_ptr<FilesBrowser> openedAt(BrowserRig& rig, const std::string& folder = "") {
    // The root is loaded first because the My drive place is taken from its result. Opening that
    // place already sends one list_children, for folder r1, and tests that count requests start
    // from this one. The folder's id doubles as its name, so title() later equals the id.
    auto browser = rig.browser();
    await(browser->loadRoot());
    const Place* personal = placeOf(*browser, PlaceKind::personal);
    await(browser->openPlace(*personal, "Мой диск"));
    if (!folder.empty())
      await(browser->openFolder({{"id", folder}, {"name", folder}, {"type", "folder"}}));
    return browser;
  }

 private slots:
  // Pins the cache key, which is mode, id, list, storage kind, connection and path joined by bars.
  // The name and the place stay out of it: the first crumb has "Docs" and personal, yet its key is
  // "folder|f-1|null|null|null|". A crumb built elsewhere with another name therefore still finds
  // the same cached listing.
  void crumbKeys() {
    struct Case {
      Crumb crumb;
      QString key;
    };
    Crumb folder{"f-1", "Docs", CrumbMode::folder, {}, {}, PlaceKind::personal, {}, QString()};
    Crumb teams{"place:teams", "Teams", CrumbMode::storages, QStringLiteral("team"), {}, {}, {},
                QString()};
    Crumb list{"place:recent", "Recent", CrumbMode::list, {}, QStringLiteral("recent"), {}, {},
               QString()};
    Crumb ext{"ext:7:a/b", "b", CrumbMode::external, {},
              {},          {},  QStringLiteral("7"), QStringLiteral("a/b")};
    // The path is absent here and gives "null" at the end of the key, while the empty QString() of
    // the crumbs above gives nothing after the last bar. The two forms are different keys.
    Crumb bare{"place:trash", "Trash", CrumbMode::trash, {}, {}, {}, {}, {}};
    const QList<Case> cases = {
        {folder, "folder|f-1|null|null|null|"},
        {teams, "storages|place:teams|null|team|null|"},
        {list, "list|place:recent|recent|null|null|"},
        {ext, "external|ext:7:a/b|null|null|7|a/b"},
        {bare, "trash|place:trash|null|null|null|null"},
    };
    for (const Case& c : cases) QCOMPARE(brimsel::crumbKey(c.crumb), c.key);
  }

  // A place sent by the server is ready if it has a list or a root. A built-in one is judged by
  // its kind: personal needs a root, teams need at least one storage, trash needs nothing, and
  // recent without a list is not ready.
  void placeReadiness() {
    struct Case {
      const char* name;
      Place place;
      bool ready;
    };
    const Json root = {{"id", "r"}};
    // The fields of a Place in order are kind, title, list, whether the server sent it, root and
    // storages. The first and last rows differ in the list and the server flag, and their answers
    // are opposite.
    const QList<Case> cases = {
        {"server with list", {PlaceKind::recent, {}, QString("recent"), true, {}, {}}, true},
        {"server with root", {PlaceKind::personal, {}, {}, true, root, {}}, true},
        {"server with neither", {PlaceKind::counterparties, QString("К"), {}, true, {}, {}}, false},
        {"built-in personal with root", {PlaceKind::personal, {}, {}, false, root, {}}, true},
        {"built-in personal without root", {PlaceKind::personal, {}, {}, false, {}, {}}, false},
        {"built-in teams without storages", {PlaceKind::teams, {}, {}, false, {}, {}}, false},
        {"built-in teams with a storage", {PlaceKind::teams, {}, {}, false, {}, {root}}, true},
        {"built-in trash", {PlaceKind::trash, {}, {}, false, {}, {}}, true},
        {"built-in recent", {PlaceKind::recent, {}, {}, false, {}, {}}, false},
    };
    for (const Case& c : cases) QVERIFY2(c.place.ready() == c.ready, c.name);
  }

  // The server's title is used for the Russian label only: "Наш диск" shows in Russian while
  // English keeps "My drive". An empty title counts like an absent one, so the second row falls
  // back to the built-in Russian text.
  void placeLabels() {
    struct Case {
      std::optional<QString> title;
      PlaceKind kind;
      QString ru;
      QString en;
    };
    const QList<Case> cases = {
        {QString("Наш диск"), PlaceKind::personal, "Наш диск", "My drive"},
        {QString(), PlaceKind::shared, "Доступные мне", "Shared with me"},
        {std::nullopt, PlaceKind::trash, "Корзина", "Trash"},
        {std::nullopt, PlaceKind::external, "Внешние хранилища", "External storages"},
        {std::nullopt, PlaceKind::links, "Мои публичные ссылки", "My public links"},
    };
    for (const Case& c : cases) {
      Place place{c.kind, c.title, {}, true, {}, {}};
      QCOMPARE(brimsel::placeLabel(*ru_, place), c.ru);
      QCOMPARE(brimsel::placeLabel(*en_, place), c.en);
    }
  }

  void serverPlaces() {
    BrowserRig rig(fake_);
    auto browser = rig.browser();
    await(browser->loadRoot());
    QVERIFY(browser->serverPlaces());
    QVERIFY(!browser->error());
    QVERIFY(browser->atRoot());
    // An empty list means the root is loaded and has no items of its own. Null would mean that
    // nothing is loaded, as after the failed load in rootFailures.
    QVERIFY(browser->items() && browser->items()->empty());
    // Storages and places are counted apart: five roots here, against the eight places compared
    // below.
    QCOMPARE(browser->roots().size(), std::size_t(5));
    QStringList kinds;
    for (const Place& place : browser->places()) kinds.append(brimsel::placeKindName(place.kind));
    // The unknown kind is skipped; the server's order stays.
    QCOMPARE(kinds, QStringList({"personal", "shared", "teams", "recent", "favorites",
                                 "counterparties", "trash", "external"}));
    const Place* personal = placeOf(*browser, PlaceKind::personal);
    QVERIFY(personal->root);
    JSON_EQ((*personal->root)["can"]["create_children"], Json(true));  // from its storage
    JSON_EQ((*personal->root)["storage_kind"], Json("personal"));
    const Place* teams = placeOf(*browser, PlaceKind::teams);
    // No storage has the teams root: the made-up capabilities forbid writing.
    JSON_EQ((*teams->root)["can"], Json({{"create_children", false}, {"write", false}}));
    // A place that has neither list nor root is still listed; it is just not ready to be opened.
    QVERIFY(!placeOf(*browser, PlaceKind::counterparties)->ready());
    // The root is shown at the start and at the end of the load.
    int notified = 0;
    connect(browser.get(), &FilesBrowser::changed, this, [&] { ++notified; });
    // The counter was connected after the first load, so both signals belong to this second one.
    await(browser->loadRoot());
    QCOMPARE(notified, 2);
  }

  // When the places reply fails or gives no usable place, the browser builds its own list and
  // serverPlaces() turns false. Which of those places are ready then depends on the storages from
  // list_remote.
  void builtInPlaces() {
    struct Case {
      const char* name;
      Json places;
      Json remote;
      QStringList ready;
    };
    const Json unknownOnly = ok({{"items", {{{"kind", "mystery"}, {"list", "x"}}}}});
    // The only storage is the shared one. With no personal root and no team storage, just shared
    // and the always ready trash remain in the expected list.
    const Json noPersonal = ok(Json::array({{{"kind", "shared_with_me"}, {"root_id", "s"}}}));
    const QList<Case> cases = {
        {"only unknown kinds",
         unknownOnly,
         nullptr,
         {"personal", "shared", "teams", "trash", "external"}},
        {"a place's title is no text",
         ok({{"items", {{{"kind", "recent"}, {"title", 5}}}}}),
         nullptr,
         {"personal", "shared", "teams", "trash", "external"}},
        {"places fails",
         {{"ok", false}, {"error", "нет"}},
         nullptr,
         {"personal", "shared", "teams", "trash", "external"}},
        {"no personal storage, no teams", unknownOnly, noPersonal, {"shared", "trash"}},
    };
    for (const Case& c : cases) {
      BrowserRig rig(fake_);
      rig.fake.set("places", c.places);
      // A null remote leaves the rig's own storages in force, so the first three cases vary the
      // places reply alone.
      if (!c.remote.is_null()) rig.fake.set("list_remote", c.remote);
      auto browser = rig.browser();
      await(browser->loadRoot());
      QVERIFY2(!browser->serverPlaces(), c.name);
      // The built-in list has the same eleven entries in each case, including those that are not
      // ready. The loop below keeps the ready ones in list order.
      QCOMPARE(browser->places().size(), std::size_t(11));
      QStringList ready;
      for (const Place& place : browser->places()) {
        if (place.ready()) ready.append(brimsel::placeKindName(place.kind));
      }
      QCOMPARE(ready, c.ready);
    }
  }

  // A failing root load has two outcomes. With offline favourites off it sets an error and keeps
  // the known places; with them on, the same network failure gives a root with Favorites alone and
  // no error.
  void rootFailures() {
    BrowserRig rig(fake_);
    auto browser = rig.browser();
    await(browser->loadRoot());
    const std::size_t places = browser->places().size();
    rig.fake.set("list_remote",
                 {{"ok", false}, {"error", "сервер недоступен"}, {"code", "network"}});
    await(browser->loadRoot());
    // Without offline favourites a network failure is an error; places stay.
    QCOMPARE(browser->error().value_or(""), QString("сервер недоступен"));
    QCOMPARE(browser->places().size(), places);
    // The failed root load drops the items, unlike a failed folder refresh, which keeps them (see
    // listingErrorKeepsTheCache).
    QVERIFY(!browser->items());

    // The failing list_remote reply is still scripted, so this switch is the only thing that
    // differs from the load above.
    rig.offlineOn = true;
    await(browser->loadRoot());
    QVERIFY(!browser->error());
    QVERIFY(browser->offline());
    QCOMPARE(browser->places().size(), std::size_t(1));
    // Copied by value, so the place stays valid while openPlace changes the browser.
    const Place favorites = browser->places().front();
    QCOMPARE(favorites.kind, PlaceKind::favorites);
    QVERIFY(favorites.ready());
    // Forgets the commands recorded so far, so the checks below cover openPlace alone.
    rig.fake.clear();
    await(browser->openPlace(favorites, "Избранное"));
    // The offline root's Favorites lists the kept copies without place_items.
    QVERIFY(rig.sent("place_items").empty());
    JSON_EQ(rig.sent("offline_favorites_list").size(), std::size_t(1));
    QVERIFY(browser->offline());
    QCOMPARE(idsOf(*browser->items()), QStringList({"n-notes"}));
    // The browser shapes a kept copy like an ordinary file item, and adds the local path and the
    // favourite mark.
    const Json& kept = browser->items()->front();
    JSON_EQ(kept["offline_path"], Json("/nonexistent/notes.txt"));
    JSON_EQ(kept["favorite"], Json(true));
    JSON_EQ(kept["type"], Json("file"));
  }

  // Here the root loads normally and only the favourites listing fails. The fallback to kept
  // copies belongs to that list: the same network failure for recent is reported as an error, even
  // with offline favourites on.
  void favoritesFallBackOffline() {
    BrowserRig rig(fake_);
    rig.offlineOn = true;
    auto browser = rig.browser();
    await(browser->loadRoot());
    const Place favorites = *placeOf(*browser, PlaceKind::favorites);
    // A key of the form command|argument=value answers only requests with that argument, so
    // place_items for other lists keeps its usual reply.
    rig.fake.set("place_items|list=favorites",
                 {{"ok", false}, {"error", "нет сети"}, {"code", "network"}});
    await(browser->openPlace(favorites, "Favorites"));
    QVERIFY(!browser->error());
    QVERIFY(browser->offline());
    QCOMPARE(idsOf(*browser->items()), QStringList({"n-notes"}));
    // Another list-mode load clears the offline mark, and another failure is an error.
    const Place recent = *placeOf(*browser, PlaceKind::recent);
    // Going up from the only crumb reloads the root, so the recent place was copied before this
    // step.
    await(browser->up());
    rig.fake.set("place_items|list=recent",
                 {{"ok", false}, {"error", "нет сети"}, {"code", "network"}});
    await(browser->openPlace(recent, "Recent"));
    QVERIFY(!browser->offline());
    QCOMPARE(browser->error().value_or(""), QString("нет сети"));
    const auto request = rig.sent("place_items").back();
    // The request for the recent list carries a recent flag beside the list name.
    JSON_EQ(request, Json({{"list", "recent"}, {"recent", true}}));
  }

  // Walks through trash, external storages and built-in teams, since each mode gets its items in
  // its own way and has its own rules for creating and selecting.
  void listingsByMode() {
    BrowserRig rig(fake_);
    auto browser = rig.browser();
    await(browser->loadRoot());
    await(browser->openPlace(*placeOf(*browser, PlaceKind::trash), "Trash"));
    QVERIFY(browser->inTrash());
    QCOMPARE(idsOf(*browser->items()), QStringList({"t-1", "t-dir"}));
    QVERIFY(!browser->canCreate());
    // Selection is refused by the mode here, as the listing above does have items.
    QVERIFY(!browser->canSelect());

    await(browser->up());
    await(browser->openPlace(*placeOf(*browser, PlaceKind::external), "External"));
    QVERIFY(browser->inExternal());
    QVERIFY(!browser->canCreate());  // the list of connections never allows it
    // A connection's id is "ext:" and its conn value. Entries inside add their path, so "docs" in
    // connection 7 becomes "ext:7:docs" further down.
    QCOMPARE(idsOf(*browser->items()), QStringList({"ext:7", "ext:c2"}));
    const Json conn = browser->items()->at(0);
    // The empty path stands for the top of the connection, and opening the item sends exactly this
    // pair as the request.
    JSON_EQ(conn["external"], Json({{"conn", "7"}, {"path", ""}}));
    JSON_EQ(browser->items()->at(1)["can"]["create_children"], Json(false));  // read-only

    await(browser->openFolder(conn));
    JSON_EQ(rig.sent("external_items").back(), Json({{"conn", "7"}, {"path", ""}}));
    // Inside a connection the answer follows the opened item's capabilities, so creating is
    // allowed in connection 7 although the list above it refused.
    QVERIFY(browser->canCreate());
    QCOMPARE(idsOf(*browser->items()), QStringList({"ext:7:docs", "ext:7:readme.txt"}));
    await(browser->openFolder(browser->items()->at(0)));
    JSON_EQ(rig.sent("external_items").back(), Json({{"conn", "7"}, {"path", "docs"}}));
    // The crumb keeps the path, which a later listing of the folder needs. The "?" only makes an
    // absent path fail the comparison.
    QCOMPARE(browser->crumbs().back().path.value_or("?"), QString("docs"));

    // Built-in places: the teams list their storages with no command.
    BrowserRig builtIn(fake_);
    // An empty places list counts as no usable place, so this browser builds its own places.
    builtIn.fake.set("places", ok({{"items", Json::array()}}));
    auto second = builtIn.browser();
    await(second->loadRoot());
    builtIn.fake.clear();
    // The storages were received with the root load and are kept in the place, so this step is
    // answered from memory.
    await(second->openPlace(*placeOf(*second, PlaceKind::teams), "Teams"));
    QVERIFY(builtIn.commands().isEmpty());
    QCOMPARE(idsOf(*second->items()), QStringList({"team-1", "team-2"}));
    JSON_EQ(second->items()->at(1)["name"], Json("team"));  // no title: its kind
    await(second->openFolder(second->items()->at(0)));
    QCOMPARE(second->place(), PlaceKind::teams);
    QVERIFY(!second->crumbs().back().place);  // only the first crumb names the place
    QCOMPARE(idsOf(*second->items()), QStringList({"tm-1"}));
  }

  // Follows the crumbs down and back up. My drive and f-docs make two crumbs, the first up leaves
  // one, and the second leaves none and shows the root.
  void navigation() {
    BrowserRig rig(fake_);
    auto browser = openedAt(rig, "f-docs");
    QCOMPARE(browser->crumbs().size(), std::size_t(2));
    QCOMPARE(browser->title(), QString("f-docs"));
    QCOMPARE(browser->place(), PlaceKind::personal);
    // Going up shows the parent's cached list at once.
    rig.fake.set("list_children|folder_id=r1", {{"reply", ok(Json::array())}, {"delay_ms", 400}});
    // Not awaited, so the next checks run while the 400 ms reply is under way. The more than five
    // items seen there come from the listing cached by openedAt.
    browser->up();
    QCOMPARE(browser->crumbs().size(), std::size_t(1));
    QVERIFY(browser->items());
    QVERIFY(browser->items()->size() > 5);
    // The fresh reply is an empty array, so the list becoming empty shows that it replaced the
    // cached one.
    QVERIFY(waitUntil([&] { return browser->items()->empty(); }));
    // Up from the first crumb reloads the root.
    await(browser->up());
    QVERIFY(browser->atRoot());
    // With no crumbs left the browser falls back to defaults: folder mode, an empty title and no
    // creating.
    QCOMPARE(browser->mode(), CrumbMode::folder);
    QCOMPARE(browser->title(), QString());
    QVERIFY(!browser->canCreate());
    // There is no crumb to list, so load() finishes with a failed result instead of hanging. The
    // first half of the check is that a result came at all.
    auto loadOnEmpty = await(browser->load());
    QVERIFY(loadOnEmpty && !loadOnEmpty->ok());
  }

  // A reply for a folder the user has left may fill the cache, but it must not touch the shown
  // list, the error or the signal count.
  void aFolderLeftBeforeItsReply() {
    BrowserRig rig(fake_);
    auto browser = openedAt(rig);
    rig.fake.set(
        "list_children|folder_id=f-photo",
        {{"reply", ok(Json::array({{{"id", "late"}, {"name", "late.jpg"}}}))}, {"delay_ms", 300}});
    int notified = 0;
    connect(browser.get(), &FilesBrowser::changed, this, [&] { ++notified; });
    // Left unawaited so that up() below overtakes the reply, which is delayed by 300 ms.
    browser->openFolder({{"id", "f-photo"}, {"name", "Фото"}, {"type", "folder"}});
    QVERIFY(!browser->items());  // never listed: loading
    await(browser->up());
    const QStringList parent = idsOf(*browser->items());
    // Taken after up() has finished, so the signals of opening and leaving the folder are already
    // counted and any further one would come from the late reply.
    const int before = notified;
    // The three requests are My drive, f-photo and My drive again. The wait after this outlasts
    // the 300 ms delay, so the late reply has had time to arrive.
    QVERIFY(waitUntil([&] { return rig.sent("list_children").size() == 3; }));
    QTest::qWait(500);
    QCOMPARE(notified, before);  // the late reply tells nobody
    QCOMPARE(idsOf(*browser->items()), parent);
    QCOMPARE(browser->crumbs().size(), std::size_t(1));
    // Built by hand without a place. The key ignores that field, so it matches the crumb
    // openFolder made; the empty path must be there, as an absent one would change the key.
    Crumb photo{"f-photo", "Фото", CrumbMode::folder, {}, {}, {}, {}, QString()};
    QVERIFY(browser->cached(brimsel::crumbKey(photo)));  // the reply filled the cache only
    // A failure for a crumb no longer shown is dropped too.
    rig.fake.set("list_children|folder_id=f-docs",
                 {{"reply", {{"ok", false}, {"error", "поздно"}}}, {"delay_ms", 200}});
    browser->openFolder({{"id", "f-docs"}, {"name", "Docs"}, {"type", "folder"}});
    await(browser->up());
    // Waits longer than the 200 ms delay, as otherwise the check could pass before the failure
    // arrives.
    QTest::qWait(400);
    QVERIFY(!browser->error());
  }

  // The first listing of a folder is held by the server; the user goes back
  // and opens the folder again, which lists the folder as it is now (another
  // device added "d-new"). The late answer of the first request, whatever it
  // holds, is neither shown nor kept.
  void anOlderListingArrivingLateIsDropped_data() {
    // The replies are stored as text and parsed in the test. The rows cover a shorter list, an
    // empty one and a failure, so that neither the size nor the success of the late answer can
    // decide whether it is dropped.
    QTest::addColumn<QByteArray>("late");
    QTest::newRow("two items") << QByteArray(
        R"({"ok":true,"result":[{"id":"d-a","name":"alpha.md"},{"id":"d-b","name":"Beta.txt"}]})");
    QTest::newRow("an empty page") << QByteArray(R"({"ok":true,"result":[]})");
    QTest::newRow("a failure") << QByteArray(R"({"ok":false,"error":"поздний сбой"})");
  }
  void anOlderListingArrivingLateIsDropped() {
    QFETCH(QByteArray, late);
    BrowserRig rig(fake_);
    auto browser = openedAt(rig);
    const Json now =
        ok(Json::array({{{"id", "d-a"}, {"name", "alpha.md"}},
                        {{"id", "d-b"}, {"name", "Beta.txt"}},
                        {{"id", "d-new"}, {"name", "Новая папка"}, {"type", "folder"}}}));
    // An array of replies is used up in order: the first request for the folder gets the late one,
    // held until release(), and the second gets the current listing.
    rig.fake.set("list_children|folder_id=f-docs",
                 Json::array({{{"reply", Json::parse(late.toStdString())}, {"hold", true}}, now}));
    const Json docs = {{"id", "f-docs"}, {"name", "Документы"}, {"type", "folder"}};
    // The task is kept so that the test can wait for this very request to finish after the
    // release.
    QCoro::Task<> first = browser->openFolder(docs);
    // Makes sure the first request has reached the fake and taken the held reply. Without this
    // wait the second opening might take it instead.
    QVERIFY(waitUntil([&] { return rig.sent("list_children").size() == 2; }));
    QVERIFY(await(browser->up()));
    QVERIFY(await(browser->openFolder(docs)));
    QCOMPARE(idsOf(*browser->items()), QStringList({"d-a", "d-b", "d-new"}));

    // Connected only now, so the count covers nothing but the late reply.
    int notified = 0;
    connect(browser.get(), &FilesBrowser::changed, this, [&] { ++notified; });
    rig.fake.release();
    // Once the first task is done its reply has been fully handled, so the checks below need no
    // timed wait.
    QVERIFY(await(std::move(first)));
    QCOMPARE(notified, 0);
    QCOMPARE(idsOf(*browser->items()), QStringList({"d-a", "d-b", "d-new"}));
    QVERIFY(!browser->error());
    // The cache kept the newer listing: back in the folder it shows at once,
    // while its next listing is still on its way.
    QVERIFY(await(browser->up()));
    rig.fake.set("list_children|folder_id=f-docs", {{"reply", now}, {"hold", true}});
    QCoro::Task<> again = browser->openFolder(docs);
    QVERIFY(browser->items());
    QCOMPARE(idsOf(*browser->items()), QStringList({"d-a", "d-b", "d-new"}));
    // The six requests alternate: My drive, the folder, My drive, the folder, My drive, the
    // folder. Waiting for the last one ensures that release() finds a held reply to let go.
    QVERIFY(waitUntil([&] { return rig.sent("list_children").size() == 6; }));
    rig.fake.release();
    QVERIFY(await(std::move(again)));
  }

  // A failed refresh reports its error beside the old items, so the user keeps a usable list.
  void listingErrorKeepsTheCache() {
    BrowserRig rig(fake_);
    auto browser = openedAt(rig);
    const QStringList shown = idsOf(*browser->items());
    rig.fake.set("list_children|folder_id=r1", {{"ok", false}, {"error", "сбой"}});
    await(browser->refresh());
    QCOMPARE(browser->error().value_or(""), QString("сбой"));
    QCOMPARE(idsOf(*browser->items()), shown);
  }

  // visible() filters and sorts a view of the items. The filter is trimmed, ignores case and
  // matches part of the name; dates go newest first and sizes largest first.
  void theView() {
    struct Case {
      const char* name;
      QString query;
      FilesSort sort;
      bool foldersFirst;
      QStringList ids;
    };
    // The gaps are deliberate: some items lack a date or a size, one size is null, and items
    // without a type count as files. The mixed letter case checks that names sort as Alpha, beta,
    // Docs, Gamma, zeta.
    const NodeList items = {
        {{"id", "b"}, {"name", "beta.txt"}, {"size", 50}, {"modified_at", "2026-01-02T00:00:00Z"}},
        {{"id", "A"}, {"name", "Alpha.txt"}, {"size", 500}},
        {{"id", "dz"},
         {"name", "zeta"},
         {"type", "folder"},
         {"modified_at", "2026-05-01T00:00:00Z"}},
        {{"id", "da"}, {"name", "Docs"}, {"type", "folder"}, {"size", 9000}},
        {{"id", "c"},
         {"name", "Gamma.TXT"},
         {"modified_at", "2026-03-01T00:00:00Z"},
         {"size", nullptr}},
    };
    // By size, da has 9000, A 500 and b 50, while dz and c count as 0 and keep their listing
    // order. With folders first, the folders go by name whatever the sort: in the date case da
    // comes before dz, though only dz has a date. The files after them follow the chosen sort.
    const QList<Case> cases = {
        {"name", "", FilesSort::name, false, {"A", "b", "da", "c", "dz"}},
        {"date: absent last", "", FilesSort::date, false, {"dz", "c", "b", "A", "da"}},
        {"size: absent as 0", "", FilesSort::size, false, {"da", "A", "b", "dz", "c"}},
        {"size, folders first by name", "", FilesSort::size, true, {"da", "dz", "A", "b", "c"}},
        {"date, folders first", "", FilesSort::date, true, {"da", "dz", "c", "b", "A"}},
        {"filter in any case", "TXT", FilesSort::name, false, {"A", "b", "c"}},
        {"filter of blanks keeps all", "   ", FilesSort::name, true, {"da", "dz", "A", "b", "c"}},
        {"filter trimmed", " gam ", FilesSort::name, false, {"c"}},
        {"nothing matches", "zzz", FilesSort::name, false, {}},
    };
    BrowserRig rig(fake_);
    rig.fake.set("list_children|folder_id=mix", ok(items));
    auto browser = openedAt(rig, "mix");
    // One browser serves all the cases without listing again, so each case sets both the query and
    // the sort, and nothing carries over from the one before.
    for (const Case& c : cases) {
      browser->setQuery(c.query);
      browser->setSort(c.sort);
      QVERIFY2(
          idsOf(browser->visible(c.foldersFirst)) == c.ids,
          qPrintable(QString(c.name) + ": " + idsOf(browser->visible(c.foldersFirst)).join(',')));
    }
    QCOMPARE(idsOf(*browser->items()),
             QStringList({"b", "A", "dz", "da", "c"}));  // never reordered
  }

  // A non-null create_children decides alone and must be the boolean true, so "yes" refuses even
  // with write set. Otherwise write decides, and capabilities that are absent or empty allow
  // creating. {"read": true} is not empty and grants no write, so it refuses.
  void canCreateTable() {
    struct Case {
      const char* name;
      Json can;
      bool create;
    };
    const QList<Case> cases = {
        {"empty", Json::object(), true},
        {"absent", nullptr, true},
        {"write only", {{"write", true}}, true},
        {"create false wins", {{"create_children", false}, {"write", true}}, false},
        {"create not a bool", {{"create_children", "yes"}, {"write", true}}, false},
        {"create null counts as absent", {{"create_children", nullptr}, {"write", true}}, true},
        {"create true", {{"create_children", true}}, true},
        {"read only", {{"read", true}}, false},
    };
    BrowserRig rig(fake_);
    auto browser = openedAt(rig);
    for (const Case& c : cases) {
      Json folder = {{"id", "f-empty"}, {"name", "x"}, {"type", "folder"}};
      // A null row leaves the key out of the folder altogether, which is a different input from
      // the empty object in the first row.
      if (!c.can.is_null()) folder["can"] = c.can;
      await(browser->openFolder(folder));
      QVERIFY2(browser->canCreate() == c.create, c.name);
      // Returns to My drive, so each folder is opened from the same depth.
      await(browser->up());
    }
  }

  void getters() {
    BrowserRig rig(fake_);
    auto browser = rig.browser();
    await(browser->loadRoot());
    QVERIFY(!browser->canSelect());
    QVERIFY(!browser->canGoUp());
    // Made by hand as a built-in place with a known root id, so the test does not depend on what
    // the server's places hold.
    const Place shared{PlaceKind::shared, {}, {}, false, Json{{"id", "shared-root"}}, {}};
    rig.fake.set("list_children|folder_id=shared-root", ok(Json::array({{{"id", "x"}}})));
    await(browser->openPlace(shared, "Shared"));
    QVERIFY(browser->canDecline());
    QVERIFY(browser->canSelect());
    QCOMPARE(browser->crumbs().front().name, QString("Shared"));
    await(browser->openFolder({{"id", "f-empty"}, {"name", "e"}, {"type", "folder"}}));
    // Declining is offered at the top of the shared place, not in a folder inside it.
    QVERIFY(!browser->canDecline());
    QVERIFY(!browser->canSelect());  // empty listing
    // A server place without list or root does nothing.
    const std::size_t depth = browser->crumbs().size();
    await(browser->openPlace({PlaceKind::counterparties, QString("К"), {}, true, {}, {}}, "К"));
    // Opening a place that is not ready leaves the crumbs as they were, so the user stays in the
    // current folder.
    QCOMPARE(browser->crumbs().size(), depth);
  }

  // dispose() silences the signal but does not stop the loads. Both a root load and a query
  // change, made after it, must leave the counter at zero.
  void disposedTellsNobody() {
    BrowserRig rig(fake_);
    auto browser = rig.browser();
    int notified = 0;
    connect(browser.get(), &FilesBrowser::changed, this, [&] { ++notified; });
    browser->dispose();
    await(browser->loadRoot());
    browser->setQuery("x");
    QCOMPARE(notified, 0);
    QVERIFY(!browser->places().empty());  // the fields still follow the replies
  }
};

// The guiless main runs a core application, which gives the timers and coroutines an event loop
// without a display. The moc include below it is needed because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(FilesBrowserTest)
#include "files_browser_test.moc"
