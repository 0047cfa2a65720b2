// The rules behind the Files page's actions that need no page: the office
// mode and editor addresses, the save watch, file events, link texts, tag
// dots, plural forms, the local picker's listing and the camera's start.
#include <qcoro/qcorotimer.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "await.h"
#include "browser/bulk_actions.h"
#include "browser/camera.h"
#include "browser/file_events.h"
#include "browser/item_actions.h"
#include "browser/link_actions.h"
#include "browser/local_picker.h"
#include "browser/office.h"
#include "l10n/l.h"
#include "small_disk.h"

using brimsel::Json;
using brimsel::Result;
using brimsel::testing::await;
using brimsel::testing::waitUntil;

namespace {

// Passing null leaves the office key out, so the status still has a policy but no office part. Any
// other value goes in as it is: "yes" gives a policy whose office is a text, the wrong type on
// purpose.
Json statusWith(const Json& office) {
  Json status = {{"policy", Json::object()}};
  if (!office.is_null()) status["policy"]["office"] = office;
  return status;
}

// Makes the parent folders first, so a test can name a deep path at once. WriteOnly empties a file
// that is already there, so touching a path again replaces its bytes. The file is closed on
// return, before anyone reads it or sets its time.
void touch(const QString& path, const QByteArray& bytes = "x") {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// An unreadable or absent file gives the marker text and not an empty array, so a comparison tells
// a lost file from one that is merely empty.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Sets the age outright, since files touched one after another may get equal times and the
// newest-first order could not be told. ReadWrite is used because setFileTime needs an open file
// and WriteOnly would empty it.
void setModified(const QString& path, int secondsAgo) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadWrite));
  QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                           QFileDevice::FileModificationTime));
}

// Keeps the order of the listing, so comparing the names checks the sorting as well as the
// filtering.
QStringList namesOf(const std::vector<brimsel::LocalEntry>& entries) {
  QStringList out;
  for (const auto& entry : entries) out.append(entry.name);
  return out;
}

}  // namespace

class ActionRulesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<brimsel::L> en_ = brimsel::L::lookup("en");
  // Both catalogues are members because the pickers below are handed the bare pointer from get().
  // The object lives through every slot, so the texts outlast the controllers made inside one.
  std::unique_ptr<brimsel::L> ru_ = brimsel::L::lookup("ru");

 private slots:
  // Items of external storages get their own short menu.
  void externalEntries() {
    struct Case {
      const char* name;
      Json node;
      QStringList values;
    };
    // The external part is what selects the short menu. The rows below differ in type and in the
    // can map alone.
    const Json ext = {{"conn", 7}, {"path", "x"}};
    // The rights have opposite defaults. Sharing, opening and saving a file are offered unless
    // download is false, as the row without can shows, while copy_to_drive, rename and delete need
    // an explicit true. A folder gets no download entries, so a connection with an empty can map
    // has no menu at all.
    const QList<Case> cases = {
        {"file, can absent", {{"type", "file"}, {"external", ext}}, {"share", "openin", "save"}},
        {"file, everything",
         {{"type", "file"},
          {"external", ext},
          {"can", {{"copy_to_drive", true}, {"rename", true}, {"delete", true}}}},
         {"copy_to_drive", "share", "openin", "save", "rename", "delete"}},
        {"file, download false",
         {{"type", "file"}, {"external", ext}, {"can", {{"download", false}}}},
         {}},
        {"folder deletable",
         {{"type", "folder"}, {"external", ext}, {"can", {{"delete", true}}}},
         {"delete"}},
        {"connection", {{"type", "folder"}, {"external", ext}, {"can", Json::object()}}, {}},
    };
    for (const Case& c : cases) {
      QStringList values;
      for (const brimsel::MenuEntry& entry : brimsel::itemEntries(*en_, c.node, {}))
        values.append(entry.value);
      // Comparing string lists compares positions too, so a menu with the right entries in another
      // order fails here.
      QVERIFY2(values == c.values, c.name);
    }
  }

  void officeModes() {
    // The lists are untidy on purpose. XLSX must match the name b.xlsx whatever the case, and the
    // number 7 is compared by its text, so c.7 is editable.
    const Json office = {{"mobile", true}, {"edit", {"docx", "XLSX", 7}}, {"view", {"pdf"}}};
    const Json writable = {{"write", true}};
    struct Case {
      const char* name;
      Json status;
      Json node;
      std::optional<QString> mode;
    };
    const Json file = {{"type", "file"}, {"can", writable}};
    // Grants write unless told otherwise, so a row that passes its own can map is about the
    // missing or refused right.
    auto named = [&](const char* name, Json can = Json{{"write", true}}) {
      Json node = {{"type", "file"}, {"name", name}, {"can", can}};
      return node;
    };
    // The edit list and the write right together give "edit"; the same ending without the right
    // falls back to "view". The ending is what follows the last dot, so a.tar.docx counts as docx,
    // but a dot that opens the name starts no ending and .docx gets no mode. Unless mobile is
    // present and true, the lists are not used.
    const QList<Case> cases = {
        {"edit with write", statusWith(office), named("a.docx"), QString("edit")},
        {"upper-case name", statusWith(office), named("A.DOCX"), QString("edit")},
        {"upper-case entry", statusWith(office), named("b.xlsx"), QString("edit")},
        {"entry not a text", statusWith(office), named("c.7"), QString("edit")},
        {"edit without write", statusWith(office), named("a.docx", Json::object()),
         QString("view")},
        {"edit, write false", statusWith(office), named("a.docx", {{"write", false}}),
         QString("view")},
        {"view list", statusWith(office), named("a.pdf"), QString("view")},
        {"several dots", statusWith(office), named("a.tar.docx"), QString("edit")},
        {"not listed", statusWith(office), named("a.txt"), std::nullopt},
        {"hidden name", statusWith(office), named(".docx"), std::nullopt},
        {"no dot", statusWith(office), named("docx"), std::nullopt},
        {"folder", statusWith(office), {{"type", "folder"}, {"name", "a.docx"}}, std::nullopt},
        {"mobile false", statusWith({{"mobile", false}, {"edit", {"docx"}}}), named("a.docx"),
         std::nullopt},
        {"mobile absent", statusWith({{"edit", {"docx"}}}), named("a.docx"), std::nullopt},
        {"no office part", statusWith(nullptr), named("a.docx"), std::nullopt},
        {"office not a map", statusWith("yes"), named("a.docx"), std::nullopt},
    };
    for (const Case& c : cases)
      QVERIFY2(brimsel::officeModeFor(c.status, c.node) == c.mode, c.name);
    // With no status at all, even a file that would otherwise be editable gets no mode.
    QVERIFY(!brimsel::officeModeFor(std::nullopt, named("a.docx")));
    (void)file;
  }

  void editorAddresses() {
    // Any host will do over https, but plain http passes just for the machine itself: the IPv4 and
    // IPv6 loopback numbers and localhost. The host is compared whole, so one that merely begins
    // with the loopback number is refused. An https address without a host is refused as well.
    const QList<std::pair<const char*, bool>> cases = {
        {"https://office.example.test/edit?x=1", true},
        {"HTTPS://office.example.test/", true},
        {"http://127.0.0.1:8080/edit", true},
        {"http://localhost/edit", true},
        {"http://[::1]/edit", true},
        {"http://office.example.test/edit", false},
        {"http://127.0.0.1.example.test/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"brimsel://pair?x", false},
        {"", false},
        {"https:///nohost", false},
    };
    for (const auto& [text, allowed] : cases)
      QVERIFY2(brimsel::editorUrlAllowed(QUrl(QString::fromUtf8(text))) == allowed, text);
  }

  // The watch ticks by hand: at most 12 checks, a tick while a check runs
  // is skipped, the first new etag ends it with one report.
  void saveWatch() {
    // The script of a fake server check. With hold set, a fetch stays unfinished until released is
    // set, which lets the test tick while a check is still running.
    struct Fetcher {
      QList<std::optional<QString>> answers;  // popped per fetch; last repeats
      bool hold = false;
      bool released = false;
      int calls = 0;
    };
    // Shared, so the test and the fetch lambda see the same object. Assigning a fresh Fetcher
    // through the pointer resets the script without making a new lambda.
    auto fetcher = std::make_shared<Fetcher>();
    // The captured pointer lives in the lambda and not in the coroutine frame, so the lambda that
    // was called has to outlive a suspended fetch.
    auto fetch = [fetcher]() -> QCoro::Task<Result<std::optional<QString>>> {
      ++fetcher->calls;
      // Looks at the flags again every 5 ms. Awaiting the timer gives control back to the event
      // loop, so the test can go on ticking and release the fetch.
      while (fetcher->hold && !fetcher->released) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(5);
        co_await timer;
      }
      // Answers are taken from the front until one is left, which is then given again and again.
      // An empty list gives no etag, since value(0) falls back to an empty optional.
      std::optional<QString> answer =
          fetcher->answers.size() > 1 ? fetcher->answers.takeFirst() : fetcher->answers.value(0);
      co_return answer;
    };
    // Unchanged for the whole minute: 12 checks, then it ends unreported.
    fetcher->answers = {QString("\"e:1\"")};
    int changes = 0;
    brimsel::OfficeSaveWatch same(
        QString("\"e:1\""), fetch, [&] { ++changes; }, false);
    // Twenty ticks go past the limit on purpose. Waiting after each one lets its check start
    // before the next tick: at i = 11 the count reaches 12, and for i = 12 to 19 it must stay
    // there.
    for (int i = 0; i < 20; ++i) {
      same.tick();
      QVERIFY(waitUntil([&] { return fetcher->calls == std::min(i + 1, 12); }));
    }
    QCOMPARE(fetcher->calls, 12);
    QVERIFY(!same.running());
    QCOMPARE(changes, 0);

    // A slow check makes the next ticks skip; a new etag reports once.
    *fetcher = Fetcher{};
    // The first check answers without an etag and the second with a new one, so a watch that took
    // "no etag" for a change would report too early.
    fetcher->answers = {std::nullopt, QString("\"e:2\"")};
    fetcher->hold = true;
    brimsel::OfficeSaveWatch slow(
        QString("\"e:1\""), fetch, [&] { ++changes; }, false);
    slow.tick();
    slow.tick();
    slow.tick();
    // The first tick started the held check; the two after it found it running and were dropped,
    // not queued.
    QCOMPARE(slow.fetches(), 1);
    fetcher->released = true;
    QVERIFY(waitUntil([&] { return slow.fetches() == 1 && fetcher->calls == 1; }));
    // An answer without an etag changes nothing the test could wait for, so it allows the 5 ms
    // poll time to notice the release and the check time to end.
    QTest::qWait(20);
    QVERIFY(slow.running());  // none answered: goes on
    // This is the second check. It answers e:2 against the e:1 known at opening, so the watch
    // reports and stops.
    slow.tick();
    QVERIFY(waitUntil([&] { return !slow.running(); }));
    QCOMPARE(changes, 1);
    // A tick after the end must not fetch, so the count stays at the two checks already made.
    slow.tick();
    QCOMPARE(fetcher->calls, 2);

    // Without an etag at opening, the first etag that comes counts.
    *fetcher = Fetcher{};
    fetcher->answers = {QString("\"e:1\"")};
    brimsel::OfficeSaveWatch none(
        std::nullopt, fetch, [&] { ++changes; }, false);
    none.tick();
    // The counter still holds 1 from the slow watch, so 2 means one report from this one.
    QVERIFY(waitUntil([&] { return changes == 2; }));
  }

  void fileEvents() {
    struct Case {
      const char* name;
      Json node;
      std::optional<QString> target;
      Json expected;
    };
    // The id is sent as text, so 12 becomes "12", and an external node sends none. Bytes appear
    // for whole numbers alone: 12.0 gives 12, while 1.5 and the text "12" leave the key out. A
    // missing target or id leaves its key out too, with no null in its place.
    const QList<Case> cases = {
        {"drive file",
         {{"id", 12}, {"name", "a.pdf"}, {"size", 300}},
         QString("share_sheet"),
         {{"type", "export"},
          {"node_id", "12"},
          {"name", "a.pdf"},
          {"bytes", 300},
          {"target", "share_sheet"}}},
        {"external",
         {{"id", "x"},
          {"name", "b.txt"},
          {"size", 5},
          {"external", {{"conn", 7}, {"path", "b.txt"}}}},
         std::nullopt,
         {{"type", "export"}, {"name", "b.txt"}, {"bytes", 5}}},
        {"fractional size",
         {{"id", "n"}, {"name", "c"}, {"size", 1.5}},
         std::nullopt,
         {{"type", "export"}, {"node_id", "n"}, {"name", "c"}}},
        {"size as text",
         {{"id", "n"}, {"name", "c"}, {"size", "12"}},
         std::nullopt,
         {{"type", "export"}, {"node_id", "n"}, {"name", "c"}}},
        {"whole float",
         {{"id", "n"}, {"name", "c"}, {"size", 12.0}},
         std::nullopt,
         {{"type", "export"}, {"node_id", "n"}, {"name", "c"}, {"bytes", 12}}},
        {"no id", {{"name", "d"}}, std::nullopt, {{"type", "export"}, {"name", "d"}}},
    };
    for (const Case& c : cases) {
      const brimsel::Params params = brimsel::fileEventParams("export", c.node, c.target);
      QVERIFY2(Json::parse(params.dump()) == c.expected, c.name);
      // The keys go in the order the core reads them.
      QStringList keys;
      for (const auto& [key, value] : params.items()) keys.append(QString::fromStdString(key));
      QStringList order = {"type", "node_id", "name", "bytes", "target"};
      QStringList sorted = keys;
      // Sorts a copy by place in the wanted order, so the two lists agree only if the keys were
      // already in order. Missing keys do no harm: type, name, bytes stand at 0, 2, 3 and still
      // rise.
      std::sort(sorted.begin(), sorted.end(), [&](const QString& a, const QString& b) {
        return order.indexOf(a) < order.indexOf(b);
      });
      QCOMPARE(keys, sorted);
    }
  }

  void linkTexts() {
    // Each entry before u-bare fails for another reason: not a map, expired, without an address,
    // awaiting approval. A link with no status counts as active, and since u-bare comes before
    // u-active the first usable one wins.
    const Json reply = {{"items",
                         {"junk",
                          {{"url", "u-expired"}, {"is_expired", true}},
                          {{"id", "nourl"}},
                          {{"url", "u-pending"}, {"status", "pending_approval"}},
                          {{"url", "u-bare"}},
                          {{"url", "u-active"}, {"status", "active"}}}}};
    QVERIFY(brimsel::activeLinkOf(reply)->value("url", "") == "u-bare");
    QVERIFY(!brimsel::activeLinkOf(Json{{"items", Json::array()}}));
    QVERIFY(!brimsel::activeLinkOf(Json::object()));
    QCOMPARE(brimsel::publicLinkMessage(*en_, {{"url", "u"}}, true),
             QString("Public link created and copied (no expiry)"));
    QCOMPARE(brimsel::publicLinkMessage(*ru_, {{"url", "u"}, {"expires_at", nullptr}}, true),
             QString("Создана и скопирована публичная ссылка (без срока)"));
    // The message shows the day in local time, so the expected day is worked out the same way.
    // Noon UTC on 31 December is already 1 January in a zone twelve hours ahead, and a fixed text
    // would fail there.
    const QString date = QDateTime::fromString("2026-12-31T12:00:00Z", Qt::ISODate)
                             .toLocalTime()
                             .toString("dd.MM.yyyy");
    QCOMPARE(brimsel::publicLinkMessage(*ru_, {{"expires_at", "2026-12-31T12:00:00Z"}}, false),
             QString("Публичная ссылка скопирована (до %1)").arg(date));
    QCOMPARE(brimsel::publicLinkMessage(*en_, {{"expires_at", "2026-12-31T12:00:00Z"}}, false),
             QString("Public link copied (until %1)").arg(date));
  }

  void tagDots() {
    const QColor grey(0x9B, 0x9B, 0x9B);
    struct Case {
      Json color;
      QColor expected;
    };
    // A colour is exactly six hex digits after at most one #. "0x1234" and "+12345" are six
    // characters long and a lenient number parser would take them, so they check that each
    // character is a digit. The number 123456 is read by its decimal text, giving 0x12, 0x34 and
    // 0x56.
    const QList<Case> cases = {
        {"#FF3B30", QColor(0xFF, 0x3B, 0x30)},
        {"FF3B30", QColor(0xFF, 0x3B, 0x30)},
        {"ff3b30", QColor(0xFF, 0x3B, 0x30)},
        {"#abc", grey},
        {"zzzzzz", grey},
        {"##FF3B30", grey},
        {"0x1234", grey},
        {"+12345", grey},
        {nullptr, grey},
        {123456, QColor(0x12, 0x34, 0x56)},
    };
    for (const Case& c : cases) {
      Json tag = {{"id", "t"}};
      // A null colour leaves the key out, so that row is about a tag without a colour.
      if (!c.color.is_null()) tag["color"] = c.color;
      QCOMPARE(brimsel::tagDotColor(tag), c.expected);
    }
    QCOMPARE(brimsel::tagDotColor(Json{{"id", "t"}}), grey);
  }

  void pluralForms() {
    struct Case {
      int n;
      QString tagged;
      QString moved;
      QString count;
    };
    // The Russian form follows the last digits: 21 goes with 1, but 11 goes with 5. The tag text
    // needs another case and so its own set of forms: for 2 it says "объектов" where the plain
    // count says "объекта", and for 21 "объекта" where the count says "объект".
    const QList<Case> cases = {
        {1, "Тег «Срочно» у 1 объекта", "Перемещён 1 объект в «Папка»", "1 объект"},
        {2, "Тег «Срочно» у 2 объектов", "Перемещено 2 объекта в «Папка»", "2 объекта"},
        {5, "Тег «Срочно» у 5 объектов", "Перемещено 5 объектов в «Папка»", "5 объектов"},
        {21, "Тег «Срочно» у 21 объекта", "Перемещён 21 объект в «Папка»", "21 объект"},
        {11, "Тег «Срочно» у 11 объектов", "Перемещено 11 объектов в «Папка»", "11 объектов"},
    };
    for (const Case& c : cases) {
      QCOMPARE(brimsel::bulkTagged(*ru_, "Срочно", c.n), c.tagged);
      QCOMPARE(ru_->bulkMoved(c.n, "Папка"), c.moved);
      QCOMPARE(ru_->filesItemsCount(c.n), c.count);
    }
    QCOMPARE(brimsel::bulkTagged(*en_, "Urgent", 1), QString("Tag \"Urgent\" added to 1 item"));
    // English has the singular for 1 alone, so 21 must not follow the Russian rule.
    QCOMPARE(brimsel::bulkTagged(*en_, "Urgent", 21), QString("Tag \"Urgent\" added to 21 items"));
    // With any failure the counts replace the ready text passed in; with none, that text comes
    // back unchanged.
    QCOMPARE(brimsel::bulkResult(*en_, 0, 3, "3 items moved to trash"),
             QString("Done: 0, failed: 3. Check your permissions for those items."));
    QCOMPARE(brimsel::bulkResult(*ru_, 2, 0, "готово"), QString("готово"));
    QCOMPARE(brimsel::bulkResult(*ru_, 1, 2, "готово"),
             QString("Готово: 1, не получилось: 2. Проверьте права на эти объекты."));
  }

  // A home with Documents, Downloads and Pictures (media, hidden files, a
  // broken link, a pipe) and no Videos or Music.
  void localPicker() {
    QTemporaryDir home;
    const QString h = home.path();
    touch(h + "/Documents/b.txt");
    touch(h + "/Documents/A.txt");
    touch(h + "/Documents/.hidden.txt");
    QDir().mkpath(h + "/Documents/.secret");
    QDir().mkpath(h + "/Documents/zeta");
    touch(h + "/Documents/zeta/inner.pdf");
    // The first link points at a path that is not created and must be left out of the listing. The
    // second points at a real file and must be kept.
    QVERIFY(QFile::link(h + "/nowhere", h + "/Documents/broken.txt"));
    QVERIFY(QFile::link(h + "/Documents/A.txt", h + "/Documents/link.txt"));
    // A pipe is neither a folder nor a regular file. It must be left out, since opening one to
    // read can block until somebody writes to it.
    QVERIFY(::mkfifo((h + "/Documents/pipe").toLocal8Bit().constData(), 0600) == 0);
    QDir().mkpath(h + "/Downloads");
    touch(h + "/Pictures/old.JPG");
    touch(h + "/Pictures/new.mp4");
    touch(h + "/Pictures/mid.heic");
    touch(h + "/Pictures/notes.txt");
    touch(h + "/Pictures/.jpg");
    touch(h + "/Pictures/jpg");
    QDir().mkpath(h + "/Pictures/Camera");
    // By age the order is new, mid, old, which differs from the order by name (mid, new, old), so
    // the two ways of sorting cannot be mistaken for each other.
    setModified(h + "/Pictures/old.JPG", 300);
    setModified(h + "/Pictures/mid.heic", 200);
    setModified(h + "/Pictures/new.mp4", 100);

    // Folders that do not exist get no root, so Videos and Music are absent and the indexes are 0
    // Documents, 1 Downloads, 2 Pictures. The picker calls below rely on these numbers.
    const std::vector<brimsel::LocalRoot> roots = brimsel::localRoots(*ru_, h);
    QStringList names;
    for (const auto& root : roots) names.append(root.name);
    QCOMPARE(names, QStringList({"Документы", "Загрузки", "Изображения"}));
    QVERIFY(brimsel::localRoots(*ru_, "").empty());

    std::vector<brimsel::LocalEntry> listed;
    QVERIFY(brimsel::listLocalFolder(h + "/Documents", false, listed));
    // Folders come first, then files by name with case ignored, so A.txt stands before b.txt.
    QCOMPARE(namesOf(listed), QStringList({"zeta", "A.txt", "b.txt", "link.txt"}));
    // The same vector is passed again, so the exact comparison also shows that a listing replaces
    // the earlier entries and does not add to them.
    QVERIFY(brimsel::listLocalFolder(h + "/Pictures", true, listed));
    QCOMPARE(namesOf(listed), QStringList({"Camera", "new.mp4", "mid.heic", "old.JPG"}));
    QVERIFY(!brimsel::listLocalFolder(h + "/Videos", false, listed));

    const QList<std::pair<const char*, bool>> media = {
        {"a.jpg", true},   {"a.JPEG", true}, {"a.png", true}, {"a.heic", true},
        {"a.heif", true},  {"a.webp", true}, {"a.gif", true}, {"a.bmp", true},
        {"a.MP4", true},   {"a.mov", true},  {"a.m4v", true}, {"a.3gp", true},
        {"a.webm", true},  {"a.mkv", true},  {"a.avi", true}, {"a.txt", false},
        {"a.tiff", false}, {".jpg", false},  {"jpg", false},  {"a.jpg.txt", false},
    };
    for (const auto& [name, isMedia] : media) QVERIFY2(brimsel::isMediaName(name) == isMedia, name);

    // Media mode starts in Pictures; ticks survive folders and roots.
    brimsel::LocalPickerController picker(roots, true);
    picker.setCatalogue(ru_.get());
    QCOMPARE(picker.rootIndex(), 2);
    QCOMPARE(picker.title(), QString("Фото и видео"));
    // The rows here are 0 Camera, 1 new.mp4, 2 mid.heic, 3 old.JPG. A tap ticks a file but opens a
    // folder, so the video is ticked first: after Camera opens, the same numbers mean another
    // listing.
    picker.tap(1);  // new.mp4
    picker.tap(0);  // Camera
    QCOMPARE(picker.title(), QString("Camera"));
    QVERIFY(!picker.atRoot());
    picker.back();
    QVERIFY(picker.atRoot());
    picker.chooseRoot(0);
    // The folder zeta holds just a PDF and is still shown: folders are listed without regard to
    // what is inside.
    QCOMPARE(namesOf(picker.listed()), QStringList({"zeta"}));  // media only: no text files
    picker.chooseRoot(2);
    // A row's image is shown from the address made of its path.
    QCOMPARE(picker.entries()->get(3).value("url").toUrl(),
             QUrl::fromLocalFile(h + "/Pictures/old.JPG"));
    picker.tap(3);  // old.JPG
    QCOMPARE(picker.uploadText(), QString("Загрузить: 2"));
    // The spy has to exist before upload(), because it records only what is emitted after it is
    // connected.
    QSignalSpy finished(&picker, &brimsel::LocalPickerController::finished);
    picker.upload();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toStringList(),
             QStringList({h + "/Pictures/new.mp4", h + "/Pictures/old.JPG"}));

    // Closing gives nothing, whatever was ticked.
    brimsel::LocalPickerController files(roots, false);
    files.setCatalogue(en_.get());
    QCOMPARE(files.title(), QString("Choose files"));
    files.tap(1);
    QCOMPARE(files.selectedCount(), 1);
    QSignalSpy closed(&files, &brimsel::LocalPickerController::finished);
    // At a root there is no folder to go up to, so back() closes the picker and reports an empty
    // list; inside Camera the same call went up one level.
    files.back();
    QCOMPARE(closed.size(), 1);
    QVERIFY(closed[0][0].toStringList().isEmpty());

    // No roots at all: the no-access text, nothing to upload.
    brimsel::LocalPickerController empty({}, false);
    QVERIFY(empty.noAccess());
  }

  void camera() {
    QTemporaryDir temp;
    brimsel::CameraController none([] { return QList<brimsel::CameraDevice>(); }, temp.path());
    none.start();
    // start() reports the missing device through failure() and leaves the camera stopped, so the
    // shot below is refused.
    QCOMPARE(none.failure(), QString("Bad state: камера не найдена"));
    QVERIFY(!none.running());
    QVERIFY(!none.beginShot());
    // The back camera first; a shot is copied under its time's name.
    brimsel::CameraController two(
        [] {
          // The second value marks the back camera. It comes second in the list, so choosing
          // "rear" shows that the mark decides and not the position.
          return QList<brimsel::CameraDevice>{{"front", false}, {"rear", true}};
        },
        temp.path());
    // The clock is replaced so the name is known beforehand: 09:07:03 becomes 09-07-03, padded to
    // two digits and without colons.
    two.now = [] { return QDateTime(QDate(2025, 3, 5), QTime(9, 7, 3)); };
    two.start();
    QCOMPARE(two.deviceId(), QString("rear"));
    QVERIFY(two.canSwitch());
    two.cameraReady();
    QVERIFY(two.beginShot());
    // One shot at a time: the first is still waiting for its file, so the second is refused until
    // shotSaved() has run.
    QVERIFY(!two.beginShot());
    const QString shot = temp.path() + "/capture.jpg";
    touch(shot, "jpeg");
    QSignalSpy finished(&two, &brimsel::CameraController::finished);
    // The file is copied into the photo folder, the camera's own is removed and the new path is
    // reported, all before this call returns, as the checks below do not wait.
    two.shotSaved(shot);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toString(), temp.path() + "/Фото 2025-03-05 09-07-03.jpg");
    QVERIFY(!QFile::exists(shot));
    QCOMPARE(brimsel::photoName(QDateTime(QDate(2025, 3, 5), QTime(9, 7, 3))),
             QString("Фото 2025-03-05 09-07-03.jpg"));
  }

  // The camera's file goes only once its copy is in place.
  void aShotWhoseCopyFailsIsKept() {
    QTemporaryDir temp;
    const auto one = [] { return QList<brimsel::CameraDevice>{{"rear", true}}; };
    // The photo folder is a file: no copy can be made there.
    touch(temp.path() + "/photos", "not a folder");
    brimsel::CameraController blocked(one, temp.path() + "/photos");
    blocked.start();
    blocked.cameraReady();
    QVERIFY(blocked.beginShot());
    const QString shot = temp.path() + "/capture.jpg";
    touch(shot, "jpeg");
    QSignalSpy finished(&blocked, &brimsel::CameraController::finished);
    blocked.shotSaved(shot);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(blocked.failure(), QString("не удалось сохранить снимок"));
    // A failed copy must clear the busy state too, or no further shot could begin.
    QVERIFY(!blocked.busy());
    // With no copy made, the camera's file is the only one there is, so its bytes must be
    // untouched.
    QCOMPARE(readFile(shot), QByteArray("jpeg"));

    // A second shot of the same second replaces the first photo whole.
    brimsel::CameraController camera(one, temp.path());
    camera.now = [] { return QDateTime(QDate(2025, 3, 5), QTime(9, 7, 3)); };
    const QString photo = temp.path() + "/Фото 2025-03-05 09-07-03.jpg";
    // Puts a photo where the fixed clock will send the new one. QFile::copy refuses a target that
    // exists, so the old file has to be replaced in some other way.
    touch(photo, "first");
    camera.start();
    camera.cameraReady();
    QVERIFY(camera.beginShot());
    touch(shot, "second");
    camera.shotSaved(shot);
    QCOMPARE(readFile(photo), QByteArray("second"));
    QVERIFY(!QFile::exists(shot));
  }

  // The first shot of a session: the app's temporary folder is not there
  // yet, and the copy makes it.
  void aFirstShotMakesTheTemporaryFolder() {
    QTemporaryDir temp;
    const auto one = [] { return QList<brimsel::CameraDevice>{{"rear", true}}; };
    // Three levels are missing below the temporary folder, so making just the last one would not
    // be enough.
    const QString folder = temp.path() + "/tmp/ru.hesparo/brimsel";
    brimsel::CameraController camera(one, folder);
    camera.now = [] { return QDateTime(QDate(2025, 3, 5), QTime(9, 7, 3)); };
    camera.start();
    camera.cameraReady();
    QVERIFY(camera.beginShot());
    const QString shot = temp.path() + "/capture.jpg";
    touch(shot, "jpeg");
    QSignalSpy finished(&camera, &brimsel::CameraController::finished);
    camera.shotSaved(shot);
    QCOMPARE(camera.failure(), QString());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toString(), folder + "/Фото 2025-03-05 09-07-03.jpg");
    QCOMPARE(readFile(folder + "/Фото 2025-03-05 09-07-03.jpg"), QByteArray("jpeg"));
    QVERIFY(!QFile::exists(shot));
  }

  // A disk that fills up during the copy: the camera's own file stays, no
  // part of the photo is left, and the page hears of the failure.
  void aShotCopiedOntoAFullDiskIsKept() {
    QTemporaryDir temp;
    brimsel::testing::SmallDisk disk(64 * 1024);
    // Where the small disk cannot be mounted the test is skipped with the reason, and does not
    // count as failed.
    if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
    const auto one = [] { return QList<brimsel::CameraDevice>{{"rear", true}}; };
    // An earlier photo takes most of the disk: the new one's copy stops
    // part way.
    touch(disk.path() + "/earlier.jpg", QByteArray(40800, 'e'));
    brimsel::CameraController camera(one, disk.path());
    camera.start();
    camera.cameraReady();
    QVERIFY(camera.beginShot());
    // The shot lies on the ordinary disk, so the limit is met by the copy and not by writing the
    // shot itself.
    const QString shot = temp.path() + "/capture.jpg";
    const QByteArray jpeg(100 * 1024, 'j');
    touch(shot, jpeg);
    QSignalSpy finished(&camera, &brimsel::CameraController::finished);
    camera.shotSaved(shot);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(camera.failure(), QString("не удалось сохранить снимок"));
    QCOMPARE(readFile(shot), jpeg);
    // Hidden files are listed as well, so a partial copy under a dotted name would be noticed too.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"earlier.jpg"});
  }
};

// Starts an application object without a GUI, which gives the timers and coroutines an event loop
// while needing no display.
QTEST_GUILESS_MAIN(ActionRulesTest)
#include "action_rules_test.moc"
