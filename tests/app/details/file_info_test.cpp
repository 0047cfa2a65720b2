/*
 * Exercises FileInfoController, which turns a node and its versions into rows, chips and a version
 * menu, together with the helpers that format tag colours and dates. Tests get a controller from
 * page(), which wires it to the rig's channel, a temporary folder and a recording opener, and
 * usually loads it. Actions on a version are addressed by row in the shown list, newest first, so
 * for n-report row 0 is v3, row 1 is v2 and row 2 is v1. Tests of an action clear the fake's
 * record after the load, so that only the requests of the action are compared.
 */
#include "details/file_info.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "await.h"
#include "browser_rig.h"
#include "details/detail_text.h"
#include "l10n/l.h"
#include "replies.h"
#include "rows.h"

// Lets QTest::addColumn and QFETCH carry Json values. It has to stand outside any namespace and
// before the first use of the type in a data table.
Q_DECLARE_METATYPE(brimsel::Json)

using brimsel::FileInfoController;
using brimsel::Json;
using brimsel::testing::await;
using brimsel::testing::BrowserRig;
using brimsel::testing::column;
using brimsel::testing::failedReply;
using brimsel::testing::FakeCore;
using brimsel::testing::jsonText;
using brimsel::testing::okReply;
using brimsel::testing::RecordingOpener;
using brimsel::testing::waitUntil;

namespace {

QString cell(const brimsel::RowsModel& model, const QString& key, const char* role) {
  for (const QVariantMap& row : model.rows()) {
    if (row.value("key").toString() == key) return row.value(role).toString();
  }
  return QStringLiteral("<none>");
}

}  // namespace

class FileInfoTest : public QObject {
  Q_OBJECT

  FakeCore fake_;
  // Both catalogues are handed over as bare pointers and have to outlive the controllers, which
  // are locals of the tests.
  std::unique_ptr<brimsel::L> en_ = brimsel::L::lookup("en");
  std::unique_ptr<brimsel::L> ru_ = brimsel::L::lookup("ru");
  // Shared with the controller, so a test can read what was passed on for sharing. Each page()
  // call puts a fresh one here, and its record starts empty.
  std::shared_ptr<RecordingOpener> opener_;

  // The node may be as little as an id, since the load fills in the rest. With load = false the
  // controller holds just the given node, which suits tests of what happens before or during a
  // load. Build the rig first: its channel and temporary folder are used here.
  std::unique_ptr<FileInfoController> page(BrowserRig& rig, Json node, bool load = true) {
    auto info = std::make_unique<FileInfoController>();
    opener_ = std::make_shared<RecordingOpener>();
    info->setServices(rig.channel(), rig.platform.temp(), opener_);
    info->setCatalogue(en_.get());
    info->setNodeJson(std::move(node));
    if (load) await(info->loadTask());
    return info;
  }

 private slots:
  // Runs before each test and data row, so that the expected times do not depend on the machine's
  // zone.
  void init() { qputenv("TZ", "UTC"); }

  void aFileShowsItsRowsVersionsAndChecksum() {
    BrowserRig rig(fake_, "details");
    auto info = page(rig, {{"id", "n-report"}, {"name", "old.pdf"}, {"extra", 1}});
    // The reply is written over the caller's map: its own keys stay.
    QCOMPARE(info->shownNode().value("extra", 0), 1);
    // Where both maps have a key the reply wins: "old.pdf" gives way to the server's name.
    QCOMPARE(info->name(), QString("отчёт.2026.pdf"));
    QCOMPARE(column(*info->details(), "key"),
             QStringList({"info-type", "info-size", "info-created", "info-modified", "info-owner",
                          "info-created-by", "info-modified-by", "info-path", "info-grif-tile",
                          "info-labels"}));
    QCOMPARE(cell(*info->details(), "info-type", "text"), QString("PDF · application/pdf"));
    // The unit is 1024 bytes: 1536 / 1024 = 1.5. The exact count follows in brackets.
    QCOMPARE(cell(*info->details(), "info-size", "text"), QString("1.5 KB (1536 bytes)"));
    QCOMPARE(cell(*info->details(), "info-created", "text"), QString("07.03.2026 09:05"));
    QCOMPARE(cell(*info->details(), "info-owner", "text"), QString("You"));
    // The tile carries the full wording of the mark, while the chip checked below carries its
    // short label.
    QCOMPARE(cell(*info->details(), "info-grif-tile", "text"),
             QString("Для служебного пользования"));
    QCOMPARE(column(*info->chips(), "key"),
             QStringList({"info-grif", "info-tag-t1", "info-tag-t2"}));
    QCOMPARE(column(*info->chips(), "label").first(), QString("ДСП"));
    QCOMPARE(column(*info->sides(), "key"),
             QStringList({"info-comments", "info-tags", "info-views", "info-subscription"}));
    // The subscription row is offered without a value; the other three show counts.
    QCOMPARE(column(*info->sides(), "value"), QStringList({"4", "2", "3", ""}));
    // Newest first by number, whatever `is_current` says; no map is dropped.
    QCOMPARE(column(*info->versions(), "key"),
             QStringList({"info-version-v3", "info-version-v2", "info-version-v1"}));
    QCOMPARE(column(*info->versions(), "title"),
             QStringList({"Version 3 · current", "Version 2", "Version 1"}));
    // A version without a date still starts with the empty date part.
    QCOMPARE(column(*info->versions(), "subtitle")[1], QString(" · 1.2 KB"));
    QCOMPARE(info->versionsTitle(), QString("Versions (3)"));
    // This is the current version's checksum. The node has one of its own, which is used only when
    // the versions are not there.
    QCOMPARE(info->checksum(), QString("sha-v3"));
    QVERIFY(!info->hasError());

    // A change of language has to reword the rows already shown; the test does not load again.
    info->setCatalogue(ru_.get());
    QCOMPARE(cell(*info->details(), "info-size", "text"), QString("1.5 КБ (1536 байт)"));
    QCOMPARE(column(*info->versions(), "title").first(), QString("Версия 3 · текущая"));
  }

  void aFolderShowsNoSizeNorVersions() {
    BrowserRig rig(fake_, "details");
    auto info = page(rig, {{"id", "f-docs"}, {"name", "Документы"}, {"type", "folder"}});
    // One request only: for a folder the versions are never asked for, so nothing may be left
    // waiting for them.
    QCOMPARE(rig.commands(), QStringList({"node_info"}));
    QCOMPARE(column(*info->details(), "key"),
             QStringList({"info-type", "info-created", "info-modified", "info-owner",
                          "info-children", "info-path"}));
    QCOMPARE(cell(*info->details(), "info-type", "text"), QString("Folder"));
    // A folder has a count of children where a file has its size.
    QCOMPARE(cell(*info->details(), "info-children", "text"), QString("3"));
    QVERIFY(!info->showVersions());
    QVERIFY(!info->versionsPending());
    QCOMPARE(info->checksum(), QString());
    // No comment count: the Comments row has no value, Tags and Follow
    // changes are not offered.
    QCOMPARE(column(*info->sides(), "key"), QStringList({"info-comments"}));
    QCOMPARE(column(*info->sides(), "value"), QStringList({""}));
  }

  void typeAndSideRowsFollowTheNode_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    // The first part of the type is the name's extension in capitals. Without a dot there is none,
    // and the MIME type stands alone with no separator.
    QTest::addRow("no dot") << "README"
                            << "text/plain";
    // Only what follows the last dot counts: "archive.tar.gz" gives GZ.
    QTest::addRow("last part") << "archive.tar.gz"
                               << "GZ · text/plain";
    // Nothing follows the dot, so this is treated like a name without an extension.
    QTest::addRow("trailing dot") << "name."
                                  << "text/plain";
  }
  void typeAndSideRowsFollowTheNode() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    BrowserRig rig(fake_, "");
    fake_.set("node_info", okReply({{"id", "x"},
                                    {"name", name.toStdString()},
                                    {"mime", "text/plain"},
                                    {"comments_count", 0}}));
    // A reply with no list of versions at all counts as an empty list, hence "Versions (0)" below.
    fake_.set("node_versions", okReply(Json::object()));
    auto info = page(rig, {{"id", "x"}});
    QCOMPARE(cell(*info->details(), "info-type", "text"), type);
    // A count of 0 shows no value but switches Tags and Follow changes on.
    QCOMPARE(column(*info->sides(), "key"),
             QStringList({"info-comments", "info-tags", "info-subscription"}));
    QCOMPARE(column(*info->sides(), "value"), QStringList({"", "", ""}));
    QCOMPARE(info->versionsTitle(), QString("Versions (0)"));
  }

  void aFailedLoadKeepsWhatWasShown() {
    BrowserRig rig(fake_, "details");
    // Only the second of the two requests fails, so the node's own fields are still brought up to
    // date.
    fake_.set("node_versions|node_id=n-report", failedReply("нет связи"));
    auto info = page(rig, {{"id", "n-report"}, {"name", "отчёт.pdf"}});
    QCOMPARE(info->errorText(), QString("нет связи"));
    QCOMPARE(info->name(), QString("отчёт.2026.pdf"));  // node_info came through
    QVERIFY(info->showVersions());
    // A failure ends the waiting too; otherwise the section would seem to load for ever.
    QVERIFY(!info->versionsPending());
    QCOMPARE(info->versionsTitle(), QString("Versions (0)"));
    // The node's own checksum stands in for the current version's.
    QCOMPARE(info->checksum(), QString("node-sha"));
  }

  void theVersionMenuOffersRestoreOnlyWhereItMayRun_data() {
    QTest::addColumn<Json>("can");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("keys");
    // Restoring the current version would change nothing, so row 0 does not offer it even with the
    // right to write.
    QTest::addRow("current") << Json{{"write", true}} << 0 << QStringList({"open", "share"});
    QTest::addRow("older") << Json{{"write", true}} << 1
                           << QStringList({"open", "share", "restore"});
    // An explicit refusal of "write" removes the entry, although row 2 is an older version.
    QTest::addRow("no write") << Json{{"write", false}} << 2 << QStringList({"open", "share"});
    // A null here means that the reply has no "can" at all. Missing rights do not block restore;
    // only a stated refusal does.
    QTest::addRow("no can map") << Json() << 2 << QStringList({"open", "share", "restore"});
  }
  void theVersionMenuOffersRestoreOnlyWhereItMayRun() {
    QFETCH(Json, can);
    QFETCH(int, row);
    QFETCH(QStringList, keys);
    BrowserRig rig(fake_, "details");
    Json node = {{"id", "n-report"}, {"name", "отчёт.2026.pdf"}, {"etag", "\"e\""}};
    Json reply = {{"id", "n-report"}, {"name", "отчёт.2026.pdf"}, {"etag", "\"e\""}};
    // The key is left out for null, so that the reply lacks the map and does not hold a null.
    if (!can.is_null()) reply["can"] = can;
    fake_.set("node_info|node_id=n-report", okReply(reply));
    auto info = page(rig, node);
    const QVariantMap menu = info->versionMenu(row);
    QStringList got;
    // Only the keys and their order are compared, not the labels.
    for (const QVariant& entry : menu.value("entries").toList())
      got.append(entry.toMap().value("key").toString());
    QCOMPARE(got, keys);
  }

  void restoreSendsTheShownEtagReloadsAndSays() {
    BrowserRig rig(fake_, "details");
    auto info = page(rig, {{"id", "n-report"}});
    QSignalSpy said(info.get(), &FileInfoController::message);
    // Forgets the requests of the first load, so the list of commands below starts with the
    // restore.
    fake_.clear();
    await(info->actTask(1, "restore"));
    const auto sent = rig.sent("version_restore");
    QCOMPARE(sent.size(), std::size_t(1));
    // The caller gave only an id, so this etag can only come from the loaded node. It tells the
    // server which state the user was looking at.
    QCOMPARE(jsonText(sent[0]),
             jsonText(nlohmann::json{
                 {"node_id", "n-report"}, {"version_id", "v2"}, {"etag", "\"n-report:3\""}}));
    // The order matters: the node and versions are read again after the restore, so that they show
    // its result.
    QCOMPARE(rig.commands(), QStringList({"version_restore", "node_info", "node_versions"}));
    QCOMPARE(said.size(), 1);
    QCOMPARE(said[0][0].toString(),
             QString("Version 2 is now current. Earlier versions are kept."));
    // The busy state must end with the action, or the page would stay blocked.
    QVERIFY(!info->busy());
  }

  void aFailedRestoreSaysSoAndReloadsNothing() {
    BrowserRig rig(fake_, "details");
    auto info = page(rig, {{"id", "n-report"}});
    fake_.set("version_restore", failedReply("версия занята"));
    QSignalSpy said(info.get(), &FileInfoController::message);
    // Clears the recorded requests but not the replies: the failure set above still answers the
    // restore.
    fake_.clear();
    await(info->actTask(2, "restore"));
    // No node_info or node_versions follows, because a refused restore has changed nothing.
    QCOMPARE(rig.commands(), QStringList({"version_restore"}));
    QCOMPARE(said.size(), 1);
    QCOMPARE(said[0][0].toString(), QString("версия занята"));
    // The current version is never restored, even when asked directly.
    fake_.clear();
    await(info->actTask(0, "restore"));
    QCOMPARE(rig.commands(), QStringList());
  }

  void aVersionIsFetchedIntoItsOwnFolderOfSafeParts_data() {
    QTest::addColumn<Json>("node");
    QTest::addColumn<Json>("version");
    QTest::addColumn<QString>("relative");
    // The folder is the node id, "-v" and the version's number: n-1 and 7 give n-1-v7.
    QTest::addRow("plain") << Json{{"id", "n-1"}, {"name", "a.txt"}}
                           << Json{{"version_id", "v7"}, {"number", 7}} << "open/n-1-v7/a.txt";
    // Without a number the version id takes its place after the "v", with the space replaced: "ver
    // 9" gives vver_9.
    QTest::addRow("no number") << Json{{"id", "n-1"}, {"name", "a.txt"}}
                               << Json{{"version_id", "ver 9"}} << "open/n-1-vver_9/a.txt";
    // Slashes become underscores while dots stay, so "../../x" turns into the single folder name
    // ".._.._x".
    QTest::addRow("id climbs") << Json{{"id", "../../x"}, {"name", "a.txt"}}
                               << Json{{"version_id", "v1"}, {"number", 1}}
                               << "open/.._.._x-v1/a.txt";
    QTest::addRow("name climbs") << Json{{"id", "n-1"}, {"name", "../../evil"}}
                                 << Json{{"version_id", "v1"}, {"number", 1}}
                                 << "open/n-1-v1/.._.._evil";
    // A name of just ".." has no slash to replace but would still point to the parent folder, so
    // the whole name becomes "_".
    QTest::addRow("name is ..") << Json{{"id", "n-1"}, {"name", ".."}}
                                << Json{{"version_id", "v1"}, {"number", 1}} << "open/n-1-v1/_";
    QTest::addRow("version climbs") << Json{{"id", "n"}, {"name", "a"}}
                                    << Json{{"version_id", "/../../etc"}} << "open/n-v_.._.._etc/a";
  }
  void aVersionIsFetchedIntoItsOwnFolderOfSafeParts() {
    QFETCH(Json, node);
    QFETCH(Json, version);
    QFETCH(QString, relative);
    BrowserRig rig(fake_, "");
    // No load is needed, since the path is made from the given node and version alone.
    auto info = page(rig, node, false);
    const brimsel::Result<QString> path = info->versionPath(version);
    QVERIFY(path.ok());
    QCOMPARE(path.value(), rig.platform.temp() + "/" + relative);
    // Whatever the server sent, the file lies two levels below "open".
    const QString open = QDir::cleanPath(rig.platform.temp() + "/open");
    // Taking the path twice strips the file name and then the version's folder. A part that was
    // still ".." would make the cleaned result differ from "open".
    QCOMPARE(QDir::cleanPath(QFileInfo(QFileInfo(path.value()).path()).path()), open);
    // The test creates no folder itself, so versionPath() must have made it, ready for the
    // download.
    QVERIFY(QFileInfo(QFileInfo(path.value()).path()).isDir());
  }

  void openAndShareFetchTheVersion() {
    BrowserRig rig(fake_, "details");
    auto info = page(rig, {{"id", "n-report"}});
    QSignalSpy viewer(info.get(), &FileInfoController::viewerRequested);
    fake_.clear();
    // The fake writes nothing; the viewer is chosen by the name.
    const QString dest = rig.platform.temp() + "/open/n-report-v2/отчёт.2026.pdf";
    await(info->actTask(1, "open"));
    const auto sent = rig.sent("download_file");
    QCOMPARE(sent.size(), std::size_t(1));
    QCOMPARE(jsonText(sent[0]),
             jsonText(nlohmann::json{
                 {"node_id", "n-report"}, {"version_id", "v2"}, {"dest", dest.toStdString()}}));
    // The signal carries the kind of viewer and the path of the fetched file.
    QCOMPARE(viewer.size(), 1);
    QCOMPARE(viewer[0][0].toString(), QString("pdf"));
    QCOMPARE(viewer[0][1].toString(), dest);
    await(info->actTask(1, "share"));
    // Share hands the same path to the opener and asks for no viewer.
    QCOMPARE(opener_->shared, QStringList({dest}));
    QVERIFY(!info->busy());
  }

  void resultsAfterTheCloseChangeNothing() {
    BrowserRig rig(fake_, "details");
    // The reply is held back for 200 ms, so that it arrives after the page has been closed.
    fake_.set("node_info|node_id=n-report",
              {{"reply", okReply({{"name", "late"}})}, {"delay_ms", 200}});
    auto info = page(rig, {{"id", "n-report"}, {"name", "first"}}, false);
    // Attached before load(), so the zero below covers the load's start and the close as well as
    // the late reply.
    QSignalSpy changed(info.get(), &FileInfoController::changed);
    info->load();
    info->dispose();
    // Waits well past the delay; a shorter wait would pass without the late reply ever arriving.
    QTest::qWait(400);
    QCOMPARE(info->name(), QString("first"));
    QCOMPARE(changed.size(), 0);
  }

  void tagColoursFollowTheColourText_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<uint>("argb");
    // Six hex digits make an opaque colour, with or without the "#". All other values fall back to
    // one grey.
    QTest::addRow("hash") << Json("#1E88E5") << 0xFF1E88E5u;
    QTest::addRow("bare") << Json("1E88E5") << 0xFF1E88E5u;
    QTest::addRow("name") << Json("blue") << 0xFF9B9B9Bu;
    QTest::addRow("short") << Json("#FFF") << 0xFF9B9B9Bu;
    // Six characters long, but a sign is not a hex digit. A number parser that accepts signs would
    // let it through.
    QTest::addRow("sign") << Json("+12345") << 0xFF9B9B9Bu;
    // The digits would make a valid colour as text; as a JSON number they do not count.
    QTest::addRow("number") << Json(123456) << 0xFF9B9B9Bu;
    QTest::addRow("absent") << Json() << 0xFF9B9B9Bu;
  }
  void tagColoursFollowTheColourText() {
    QFETCH(Json, value);
    QFETCH(uint, argb);
    // A null stands for a missing field, which is passed as a null pointer.
    QCOMPARE(brimsel::tagColor(value.is_null() ? nullptr : &value).rgba(), argb);
  }

  void dateTimesAreLocalWithTwoDigitFields() {
    // The zone is passed in, so the TZ set in init() plays no part. Moscow is three hours ahead of
    // UTC: 06:05Z is shown as 09:05.
    const QTimeZone moscow("Europe/Moscow");
    const Json utc = "2025-03-07T06:05:00Z";
    // A time without a zone suffix is taken as already local and is not shifted.
    const Json local = "2025-03-07T09:05:00";
    const Json junk = "вчера";
    QCOMPARE(brimsel::detailDateTime(&utc, moscow), QString("07.03.2025 09:05"));
    QCOMPARE(brimsel::detailDateTime(&local, moscow), QString("07.03.2025 09:05"));
    QCOMPARE(brimsel::detailDayTime(&utc, moscow), QString("07.03 09:05"));
    // Text that is no date, or no value at all, gives an empty string and not an error.
    QCOMPARE(brimsel::detailDateTime(&junk, moscow), QString());
    QCOMPARE(brimsel::detailDayTime(nullptr, moscow), QString());
  }
};

// As no window is needed, the tests run on a core application, which still provides the event loop
// that the awaited tasks and delays depend on.
QTEST_GUILESS_MAIN(FileInfoTest)
#include "file_info_test.moc"
