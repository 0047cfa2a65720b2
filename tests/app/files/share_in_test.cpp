/*
 * Checks the way of files shared from other apps, from the inbox on disk to the upload and the
 * message shown afterwards. A batch is a folder in the inbox that becomes ready when ".done"
 * appears in it; a take replaces that marker with ".taken" and hands over the files plus a count
 * of those that could not be read. uploadShared() asks once for a folder, uploads the files one by
 * one and removes the copies, while ShareInHost decides when to take and puts the result into one
 * message. The tests write real batches into temporary folders, replace the core and usually the
 * picker with fakes, and judge by requests, messages and what is left on disk.
 */
#include "files/share_in.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <thread>

#include "await.h"
#include "browser/folder_picker.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "files/share_in_host.h"
#include "files/upload_shared.h"
#include "inbox_writer.h"
#include "l10n/l.h"
#include "platform/lifecycle.h"
#include "state/app_state.h"

using brimsel::AppState;
using brimsel::FolderPicker;
using brimsel::Instance;
using brimsel::Json;
using brimsel::PickedFolder;
using brimsel::SharedFile;
using brimsel::ShareIn;
using brimsel::ShareInHost;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::InboxBatch;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;
using brimsel::testing::writeBatch;

namespace {

// Success and failure envelopes of the fake core. The error text of a failed upload reaches the
// user's message, so the tests give it recognisable words.
Json ok(Json result) { return {{"ok", true}, {"result", std::move(result)}}; }
Json fail(const std::string& text) { return {{"ok", false}, {"error", text}}; }

// The single storage entry carries the sign-in flag that the app state reads from a poll.
Json status(bool signedIn) {
  return ok({{"storages", Json::array({{{"key", "st"}, {"logged_in", signedIn}}})}});
}

// Makes one "batch:name,name" entry for each batch, sorted by name. Hidden entries are listed too,
// since the ".done" and ".taken" markers are what the tests need to see. A deleted batch has no
// entry, and a missing root gives an empty list.
QStringList entriesUnder(const QString& root) {
  QStringList out;
  const QDir dir(root);
  for (const QString& batch :
       dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
    const QStringList inner =
        QDir(root + "/" + batch)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    out.append(batch + ":" + inner.join(','));
  }
  return out;
}

// A folder picker that answers as told and records what it was asked to place.
struct FakePicker {
  // Resetting this to no value plays a user who backs out of the picker.
  std::optional<PickedFolder> answer = PickedFolder{"f-9", "Документы"};
  QList<Json> asked;

  FolderPicker picker() {
    return [this](Json placing) { return pick(this, std::move(placing)); };
  }
  // A static coroutine holds its own copy of the pointer, so it does not depend on the function
  // object that started it. The FakePicker itself must outlive the pick.
  static QCoro::Task<brimsel::FolderPick> pick(FakePicker* self, Json placing) {
    self->asked.append(placing);
    co_return self->answer;
  }
};

// The app's own picker, which the app lock takes away (as the app's root
// does when it relocks) the first time; later picks choose "Документы".
struct RelockedPicker {
  // The first pick goes through this real object, whose requested signal gives the test the open
  // page to dismiss.
  brimsel::FolderPicks picks;
  QPointer<AppState> state;
  // Counts picks; the second one and later ones answer at once with a fixed folder.
  int asked = 0;

  FolderPicker picker() {
    return [this](Json placing) { return pick(this, std::move(placing)); };
  }
  static QCoro::Task<brimsel::FolderPick> pick(RelockedPicker* self, Json placing) {
    if (++self->asked > 1) co_return PickedFolder{"f-9", "Документы"};
    // Copied before the move below, so that the member keeps its value.
    QPointer<AppState> state = self->state;
    co_return co_await self->picks.pick(std::move(state), std::move(placing),
                                        brimsel::PickPurpose::upload);
  }
};

// Lets a test look on in the middle of an upload: the flag turns true only after uploadShared()
// has ended. The picker, files and inbox are moved into the coroutine, but state, l and finished
// are not copied and must live until then.
QCoro::Task<> uploadThenMark(FolderPicker picker, AppState& state, QList<SharedFile> files,
                             const brimsel::L& l, QString inbox, bool* finished) {
  co_await brimsel::uploadShared(std::move(picker), state, std::move(files), l, std::move(inbox));
  *finished = true;
}

}  // namespace

class ShareInTest : public QObject {
  Q_OBJECT

  FakeCore fake_;
  std::unique_ptr<brimsel::L> en_ = brimsel::L::lookup("en");

  // Polls once before returning, so that the sign-in state is known when a test starts. QVERIFY
  // cannot be used in a function that returns a value, hence the qFatal, which ends the whole run.
  std::unique_ptr<AppState> started(TestPlatform& t, bool signedIn = true) {
    fake_.set("status", status(signedIn));
    auto state = std::make_unique<AppState>(Instance{"default"}, t.context);
    if (!await(state->refresh())) qFatal("no first poll");
    return state;
  }

 private slots:
  // Qt Test calls this before each test function and each data row, so replies set for one row do
  // not reach the next.
  void init() { fake_.reset(); }

  // Each row writes its batches, takes once and compares three things: the files handed over, the
  // number of unreadable ones and what remains on disk.
  void takingTheInbox() {
    struct Case {
      const char* name;
      // An absent marker value means that no ".done" is written; a byte array becomes the content
      // of the marker, which is the count of files the launcher could not read.
      QList<InboxBatch> batches;
      QStringList taken;  // "<batch>/<name>" in order
      int failed;
      // Shows the marker as well: a batch that was taken and has files keeps them beside ".taken",
      // while one without files to hand over disappears.
      QStringList left;  // entriesUnder after the take
    };
    // The counts show how the marker is read. Blanks are ignored, so " 2\n" gives 2, while "x"
    // gives 0. In the row with four batches "2147483647", "-3" and "+2" each add 0 and "1" adds 1,
    // so the total is 1. A bad count never costs the batch its files.
    const QList<Case> cases = {
        {"no .done is left alone",
         {{"1700000000001", {{"a.jpg", "a"}}, {"b.jpg.part"}, std::nullopt}},
         {},
         0,
         {"1700000000001:a.jpg,b.jpg.part"}},
        {"batches ascending, files sorted",
         {{"1700000000200", {{"z.txt", "z"}, {"b.txt", "b"}}},
          {"1700000000100", {{"c.txt", "c"}, {"a.txt", "a"}}}},
         {"1700000000100/a.txt", "1700000000100/c.txt", "1700000000200/b.txt",
          "1700000000200/z.txt"},
         0,
         {"1700000000100:.taken,a.txt,c.txt", "1700000000200:.taken,b.txt,z.txt"}},
        {"unreadable count with blanks",
         {{"1700000000001", {{"a.txt", "a"}}, {}, QByteArray(" 2\n")}},
         {"1700000000001/a.txt"},
         2,
         {"1700000000001:.taken,a.txt"}},
        {"a letter counts nothing",
         {{"1700000000001", {{"a.txt", "a"}}, {}, QByteArray("x")}},
         {"1700000000001/a.txt"},
         0,
         {"1700000000001:.taken,a.txt"}},
        // Counts the launcher never writes count nothing, beside a batch
        // that does count: the sum stays a count of files.
        {"impossible counts count nothing",
         {{"1700000000001", {{"a.txt", "a"}}, {}, QByteArray("2147483647")},
          {"1700000000002", {{"b.txt", "b"}}, {}, QByteArray("-3")},
          {"1700000000003", {{"c.txt", "c"}}, {}, QByteArray("+2")},
          {"1700000000004", {{"d.txt", "d"}}, {}, QByteArray("1")}},
         {"1700000000001/a.txt", "1700000000002/b.txt", "1700000000003/c.txt",
          "1700000000004/d.txt"},
         1,
         {"1700000000001:.taken,a.txt", "1700000000002:.taken,b.txt", "1700000000003:.taken,c.txt",
          "1700000000004:.taken,d.txt"}},
        {"only .part and dot files: deleted",
         {{"1700000000001", {}, {"photo.jpg.part", ".hidden"}, QByteArray("3")}},
         {},
         3,
         {}},
        {"a taken batch is not taken again",
         {{"1700000000001", {{"a.txt", "a"}}, {".taken"}, std::nullopt}},
         {},
         0,
         {"1700000000001:.taken,a.txt"}},
    };
    for (const Case& c : cases) {
      QTemporaryDir dir;
      const QString inbox = dir.path() + "/share-in";
      for (const InboxBatch& batch : c.batches) writeBatch(inbox, batch);
      const auto take = ShareIn::takeFromInbox(inbox);
      QStringList taken;
      for (const SharedFile& file : take.files) {
        QCOMPARE(file.name, file.path.section('/', -1));
        // Cuts off the inbox path and its slash, leaving for example "1700000000100/a.txt", so
        // that the order of batches and of files is checked in one list.
        taken.append(file.path.mid(inbox.size() + 1));
      }
      // The message names the row, since one function runs the whole table.
      QVERIFY2(taken == c.taken, qPrintable(QString(c.name) + ": " + taken.join(' ')));
      QVERIFY2(take.failed == c.failed, c.name);
      QVERIFY2(entriesUnder(inbox) == c.left,
               qPrintable(QString(c.name) + ": " + entriesUnder(inbox).join(' ')));
    }
  }

  // A take hands over the files that stand beside ".done" when it is read, so
  // a file renamed from ".part" just before is never left out (and never
  // deleted with a batch taken as empty). Here ".done" is a pipe: its writer
  // finishes the last file only once the take has opened the marker.
  void filesAreListedAfterTheMarkerIsRead() {
    QTemporaryDir dir;
    const QString inbox = dir.path() + "/share-in";
    const QString batch = inbox + "/1700000000001";
    QVERIFY(QDir().mkpath(batch));
    QFile part(batch + "/photo.jpg.part");
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.write("x");
    part.close();
    const QByteArray marker = QFile::encodeName(batch + "/.done");
    // Reading a pipe waits for its writer, which lets the test hold the take at the moment it
    // reads the marker.
    QCOMPARE(::mkfifo(marker.constData(), 0600), 0);
    std::thread writer([&] {
      const int fd = ::open(marker.constData(), O_WRONLY);  // waits for the take
      // The rename comes before the write and the close, so the take cannot finish reading the
      // marker until "photo.jpg" exists. A listing made before that would show just the ".part"
      // file, and the batch would be deleted as empty.
      QFile::rename(batch + "/photo.jpg.part", batch + "/photo.jpg");
      if (fd >= 0) {
        (void)!::write(fd, "0", 1);
        ::close(fd);
      }
    });
    const auto take = ShareIn::takeFromInbox(inbox);
    // Joined before the first check, because a failing check returns from the function, and
    // destroying a thread that is still joinable ends the process.
    writer.join();
    QCOMPARE(take.files.size(), 1);
    QCOMPARE(take.files[0].name, QString("photo.jpg"));
    QVERIFY(QFileInfo::exists(batch + "/photo.jpg"));
  }

  // A hard link in a batch can name any file of the app, its key file
  // included: files with a second link, and the app's own files, are never
  // handed over; they count as unreadable and their names leave the batch.
  void theAppsOwnFilesNeverLeaveTheInbox() {
    QTemporaryDir dir;
    const QString config = dir.path() + "/config/brimsel";
    const QString cache = dir.path() + "/cache/brimsel";
    // The inbox lies inside the cache folder, which is itself passed below as one of the app's
    // own. Files that really belong to the inbox must still be handed over.
    const QString inbox = cache + "/share-in";
    QVERIFY(QDir().mkpath(config));
    const QString keys = config + "/keys.json";
    QFile key(keys);
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write(R"({"bm_master_key":"secret"})");
    key.close();
    const QString outside = dir.path() + "/outside.txt";
    QFile other(outside);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("someone's");
    other.close();
    const QString batch =
        writeBatch(inbox, {"1700000000001", {{"fine.txt", "fine"}}, {}, QByteArray("1")});
    // Hard links work only within one file system, so the key file, the outside file and the inbox
    // share one temporary folder.
    QCOMPARE(::link(QFile::encodeName(keys).constData(),
                    QFile::encodeName(batch + "/keys.txt").constData()),
             0);
    QCOMPARE(::link(QFile::encodeName(outside).constData(),
                    QFile::encodeName(batch + "/linked.txt").constData()),
             0);
    // A batch of only the key's link is taken as empty and goes.
    const QString second = writeBatch(inbox, {"1700000000002", {}, {}});
    QCOMPARE(::link(QFile::encodeName(keys).constData(),
                    QFile::encodeName(second + "/photo.jpg").constData()),
             0);

    // The second argument lists the folders whose files count as the app's own.
    const auto take = ShareIn::takeFromInbox(inbox, {config, cache});
    QCOMPARE(take.files.size(), 1);
    QCOMPARE(take.files[0].name, QString("fine.txt"));
    // One from the marker of the first batch, two for "keys.txt" and "linked.txt" in it, and one
    // for "photo.jpg" in the second batch.
    QCOMPARE(take.failed, 1 + 2 + 1);
    QCOMPARE(entriesUnder(inbox), QStringList({"1700000000001:.taken,fine.txt"}));
    // Deleting a hard link removes only that name. The key file must still have its content under
    // its own path, and the outside file must still exist.
    QVERIFY(key.open(QIODevice::ReadOnly));
    QCOMPARE(key.readAll(), QByteArray(R"({"bm_master_key":"secret"})"));
    QVERIFY(QFileInfo::exists(outside));
  }

  void aMissingInboxGivesNothing() {
    QTemporaryDir dir;
    // An inbox that was never created is a normal state, so it gives an empty take with no
    // failures.
    const auto take = ShareIn::takeFromInbox(dir.path() + "/nothing");
    QVERIFY(take.files.isEmpty());
    QCOMPARE(take.failed, 0);
  }

  // A batch taken before the process ended is offered again once the watch
  // starts.
  void listenRestoresTakenBatches() {
    QTemporaryDir dir;
    const QString inbox = dir.path() + "/share-in";
    writeBatch(inbox, {"1700000000001", {{"a.txt", "a"}}});
    QCOMPARE(ShareIn::takeFromInbox(inbox).files.size(), 1);
    // The second take finds ".taken" instead of ".done" and gives nothing, although the file is
    // still there.
    QVERIFY(ShareIn::takeFromInbox(inbox).files.isEmpty());
    ShareIn reader(inbox, std::make_shared<brimsel::testing::RecordingChannel>());
    reader.listen();
    QVERIFY(reader.watching());
    // listen() puts the ready marker back, and this alone is enough for the next take to hand the
    // file over again.
    QVERIFY(QFileInfo::exists(inbox + "/1700000000001/.done"));
    QCOMPARE(ShareIn::takeFromInbox(inbox).files.size(), 1);
  }

  void aCompletedBatchRaisesArrived() {
    QTemporaryDir dir;
    const QString inbox = dir.path() + "/share-in";
    ShareIn reader(inbox, std::make_shared<brimsel::testing::RecordingChannel>());
    reader.listen();
    // listen() creates the inbox folder when it is missing, so that there is something to watch.
    QVERIFY(QFileInfo(inbox).isDir());
    writeBatch(inbox, {"1700000000001", {{"a.txt", "a"}}, {}, std::nullopt});
    // Lets notices caused by the file itself settle before the counter is read, so that the rise
    // waited for below belongs to the marker.
    QTest::qWait(100);
    const int before = reader.arrived();
    // Completes the same batch: no new files, just ".done" with the count "0".
    writeBatch(inbox, {"1700000000001", {}, {}, QByteArray("0")});
    QVERIFY(waitUntil([&] { return reader.arrived() > before; }, 5000));
    reader.onShareCall("arrived");
    reader.onShareCall("other");
    // One rise comes from the marker and one from the "arrived" call. The check is a lower bound,
    // since watching a folder may report one change more than once.
    QVERIFY(reader.arrived() >= before + 2);
  }

  void withoutAnInboxTheLauncherIsAsked() {
    auto launcher = std::make_shared<brimsel::testing::RecordingChannel>();
    // With no inbox path, take() asks the launcher over the channel instead. A launcher that has
    // no answer set gives an empty result, not an error.
    ShareIn reader(std::nullopt, launcher);
    auto none = await(reader.take());
    QVERIFY(none && none->ok() && none->value().files.isEmpty());
    // One entry may carry a file, a count or both, and the count may be text. Here "1" and 2 add
    // up to 3, the null path with "x" gives neither a file nor a count, and the bare number 5 is
    // skipped because it is not a map.
    launcher->answers["takeShared"] =
        QVariantList{QVariantMap{{"path", "/tmp/a.jpg"}, {"name", "a.jpg"}, {"failed", "1"}},
                     QVariantMap{{"failed", 2}}, QVariantMap{{"path", QVariant()}, {"failed", "x"}},
                     QVariant(5)};
    auto some = await(reader.take());
    QVERIFY(some && some->ok());
    QCOMPARE(some->value().files, (QList<SharedFile>{{"/tmp/a.jpg", "a.jpg"}}));
    QCOMPARE(some->value().failed, 3);
  }

  // The title is the name handed to the picker: the file's own name for one file, a count such as
  // "2 files" for more.
  void uploadShared_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("failing");  // names whose upload fails
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("result");  // "-" for none
    QTest::newRow("one file") << QStringList{"a.jpg"} << QStringList() << true << "a.jpg"
                              << "\"a.jpg\" uploaded to \"Документы\"";
    QTest::newRow("two files") << QStringList{"a.jpg", "b.pdf"} << QStringList() << true
                               << "2 files"
                               << "Uploaded 2 of 2 to \"Документы\"";
    // As soon as one file gets through, the message counts successes and leaves out the error
    // text; the error is shown only when nothing was uploaded.
    QTest::newRow("one of two fails")
        << QStringList{"a.jpg", "b.pdf"} << QStringList{"a.jpg"} << true << "2 files"
        << "Uploaded 1 of 2 to \"Документы\"";
    QTest::newRow("the only file fails")
        << QStringList{"a.jpg"} << QStringList{"a.jpg"} << true << "a.jpg"
        << "Error: место кончилось: a.jpg";
    // Each failure has its own text with the file name in it, so the row can tell that the first
    // one is shown and not the last.
    QTest::newRow("both fail, the first text")
        << QStringList{"a.jpg", "b.pdf"} << QStringList{"a.jpg", "b.pdf"} << true << "2 files"
        << "Error: место кончилось: a.jpg";
    QTest::newRow("backed out") << QStringList{"a.jpg", "b.pdf"} << QStringList() << false
                                << "2 files"
                                << "-";
  }
  void uploadShared() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, failing);
    QFETCH(bool, picked);
    QFETCH(QString, title);
    QFETCH(QString, result);
    TestPlatform t;
    auto state = started(t);
    const QString inbox = t.dir.path() + "/share-in";
    InboxBatch batch{"1700000000001"};
    for (const QString& name : names) batch.files.append({name, "x"});
    // An unfinished file beside finished ones must not be handed over as part of the take.
    batch.leftovers = QStringList{"late.jpg.part"};
    const QString folder = writeBatch(inbox, batch);
    // Also taken below, but left out of the upload, to show that cleaning up stops at the batch
    // the files came from.
    writeBatch(inbox, {"1700000000002", {{"other.txt", "o"}}});
    auto take = ShareIn::takeFromInbox(inbox);
    // With this gone, the folder holds just the taken files and the marker, so its removal at the
    // end depends on the clean-up after the upload alone.
    QFile::remove(folder + "/late.jpg.part");
    fake_.set("upload_file", ok({{"id", "n1"}}));
    for (const QString& name : failing) {
      // A reply keyed by path goes before the general one, so only the named files fail.
      fake_.set(("upload_file|path=" + folder + "/" + name).toStdString(),
                fail(("место кончилось: " + name).toStdString()));
    }
    // Drops the requests recorded so far; the replies set above stay in force.
    fake_.clear();
    FakePicker picker;
    if (!picked) picker.answer.reset();
    QList<SharedFile> mine;
    // The slash at the end keeps the match to files inside this very batch folder.
    for (const SharedFile& f : take.files) {
      if (f.path.startsWith(folder + "/")) mine.append(f);
    }
    auto text = await(brimsel::uploadShared(picker.picker(), *state, mine, *en_, inbox));
    QVERIFY(text && text->ok());
    QCOMPARE(text->value().text.value_or("-"), result);
    // One pick serves the whole batch, however many files it has.
    QCOMPARE(picker.asked.size(), 1);
    QVERIFY(picker.asked[0] == Json({{"id", ""}, {"name", title.toStdString()}}));
    const auto uploads = fake_.requests("upload_file");
    // Backing out sends nothing. The checks at the end still hold for that row and for the failing
    // ones: the copies are removed whether or not they reached the server.
    QCOMPARE(int(uploads.size()), picked ? names.size() : 0);
    for (std::size_t i = 0; i < uploads.size(); ++i) {
      const Json request = Json::parse(uploads[i]);
      QCOMPARE(QString::fromStdString(request["path"]), folder + "/" + names[int(i)]);
      QVERIFY(request["parent_id"] == Json("f-9"));
    }
    // The copies and their emptied batch folder go; the other batch stays.
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QFileInfo::exists(inbox + "/1700000000002/other.txt"));
  }

  // Each file leaves the batch once it is uploaded: an app that ends in the
  // middle of a batch offers only the rest after its restart.
  void anUploadedFileLeavesTheBatchAtOnce() {
    TestPlatform t;
    auto state = started(t);
    const QString inbox = t.dir.path() + "/share-in";
    const QString folder =
        writeBatch(inbox, {"1700000000001", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}}});
    auto take = ShareIn::takeFromInbox(inbox);
    QCOMPARE(take.files.size(), 3);
    fake_.set("upload_file", ok({{"id", "n1"}}));
    // Only "b.txt" is slow. That gives 1.5 seconds in which "a.txt" is finished, "b.txt" is under
    // way and "c.txt" has not started.
    fake_.set(("upload_file|path=" + folder + "/b.txt").toStdString(),
              {{"reply", ok({{"id", "n2"}})}, {"delay_ms", 1500}});
    fake_.clear();
    FakePicker picker;
    bool finished = false;
    // Not awaited, so that the test can look at the disk during the upload. The locals it refers
    // to stay alive because the test waits for finished before it returns.
    auto task = uploadThenMark(picker.picker(), *state, take.files, *en_, inbox, &finished);
    // The second request shows that the first upload is over. By then "a.txt" must already be
    // gone, so files are removed one at a time and not after the last.
    QVERIFY(waitUntil([&] { return fake_.requests("upload_file").size() == 2; }));
    QVERIFY(!finished);
    // The process ends here: after a restart the batch offers b and c only.
    QVERIFY(!QFileInfo::exists(folder + "/a.txt"));
    QCOMPARE(entriesUnder(inbox), QStringList({"1700000000001:.taken,b.txt,c.txt"}));
    QVERIFY(waitUntil([&] { return finished; }));
    QVERIFY(!QFileInfo::exists(folder));
  }

  void uploadSharedOfNothingAsksNothing() {
    TestPlatform t;
    auto state = started(t);
    FakePicker picker;
    // With no files there is no question and no message, and the inbox path may be absent.
    auto text = await(brimsel::uploadShared(picker.picker(), *state, {}, *en_, std::nullopt));
    QVERIFY(text && text->ok() && !text->value().text);
    QVERIFY(picker.asked.isEmpty());
  }

  // Nothing is taken while signed out, while the PIN lock covers the app or
  // while it is in the background; once that clears, within one poll.
  void theHostWaitsForAClearWay_data() {
    QTest::addColumn<QString>("blocker");
    QTest::newRow("signed out") << "signed out";
    QTest::newRow("app lock") << "app lock";
    QTest::newRow("background") << "background";
  }
  void theHostWaitsForAClearWay() {
    QFETCH(QString, blocker);
    TestPlatform t;
    // A short poll makes the 300 ms wait below cover about three polls, so a host that ignored the
    // blocker would have had its chance to take.
    t.context->pollIntervalMs = 100;
    auto state = started(t, blocker != "signed out");
    const QString inbox = t.dir.path() + "/share-in";
    const QString batch = writeBatch(inbox, {"1700000000001", {{"a.jpg", "a"}}});
    if (blocker == "app lock") t.context->appLock->setOpen(false);
    if (blocker == "background") t.context->lifecycle->set(brimsel::LifecycleState::kPaused);
    fake_.set("upload_file", ok({{"id", "n1"}}));
    ShareIn reader(inbox, t.launcher);
    FakePicker picker;
    QStringList messages;
    // Declared after the reader, picker and state it works with, and therefore destroyed before
    // them.
    ShareInHost host({&reader, t.context->lifecycle, t.context->appLock,
                      [this] { return en_.get(); }, picker.picker()});
    // Connected before the host gets its state and is shown, so that no early message is missed.
    connect(&host, &ShareInHost::message, this, [&](const QString& m) { messages.append(m); });
    host.setAppState(state.get());
    host.setShown(true);
    QVERIFY(await(state->start()));
    QTest::qWait(300);
    // A take would have turned ".done" into ".taken", so the marker still being there proves that
    // nothing was touched.
    QVERIFY(QFileInfo::exists(batch + "/.done"));
    QVERIFY(picker.asked.isEmpty());

    // Only the one blocker is lifted. The test does not call the host again, so it has to notice
    // the change by itself.
    if (blocker == "signed out") fake_.set("status", status(true));
    if (blocker == "app lock") t.context->appLock->setOpen(true);
    if (blocker == "background") t.context->lifecycle->set(brimsel::LifecycleState::kResumed);
    QVERIFY(waitUntil([&] { return !messages.isEmpty(); }, 3000));
    QCOMPARE(messages, QStringList{"\"a.jpg\" uploaded to \"Документы\""});
    QVERIFY(!QFileInfo::exists(batch));
    // Polling was started above, so the state is disposed before the locals around it are
    // destroyed.
    state->dispose();
  }

  void theHostReportsUnreadableItemsWithoutAPick() {
    TestPlatform t;
    auto state = started(t);
    const QString inbox = t.dir.path() + "/share-in";
    // A batch without files, whose marker reports three unreadable ones. The take deletes the
    // folder, so the message is the only trace of them.
    writeBatch(inbox, {"1700000000001", {}, {}, QByteArray("3")});
    ShareIn reader(inbox, t.launcher);
    FakePicker picker;
    QStringList messages;
    ShareInHost host({&reader, t.context->lifecycle, t.context->appLock,
                      [this] { return en_.get(); }, picker.picker()});
    connect(&host, &ShareInHost::message, this, [&](const QString& m) { messages.append(m); });
    host.setAppState(state.get());
    host.setShown(true);
    QVERIFY(waitUntil([&] { return !messages.isEmpty(); }, 3000));
    QCOMPARE(messages.front(),
             QString("Could not receive 3 file(s): the app you shared from did not allow reading "
                     "them."));
    QVERIFY(picker.asked.isEmpty());
  }

  // A relock that takes the folder picker away is no cancel: the shared file
  // stays, nothing is said, and once the app is unlocked the picker comes
  // again and the file reaches the folder chosen then. The files of those
  // shares that the launcher could not read wait with it: the message after
  // the unlock still counts them and says why they are missing.
  void aRelockOverThePickerKeepsTheSharedFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("done");
    QTest::addColumn<QString>("message");
    // With nothing refused the message names the file. With two refused the total becomes 1 + 2 =
    // 3, and the reason is added as a second sentence.
    QTest::newRow("one file") << "note.txt" << QByteArray("0")
                              << "\"note.txt\" uploaded to \"Документы\"";
    QTest::newRow("two more refused")
        << "a.jpg" << QByteArray("2")
        << "Uploaded 1 of 3 to \"Документы\". Could not receive 2 file(s): the app you shared "
           "from did not allow reading them.";
  }
  // The first pick runs through the real picker and is cut short by the lock; the second one
  // answers with a folder. In between, the host has to keep both the file and the count of refused
  // files.
  void aRelockOverThePickerKeepsTheSharedFiles() {
    QFETCH(QString, name);
    QFETCH(QByteArray, done);
    QFETCH(QString, message);
    TestPlatform t;
    auto state = started(t);
    const QString inbox = t.dir.path() + "/share-in";
    InboxBatch shared{"1700000000001", {{name, "заметка"}}};
    shared.done = done;
    const QString batch = writeBatch(inbox, shared);
    fake_.set("upload_file", ok({{"id", "n1"}}));
    ShareIn reader(inbox, t.launcher);
    RelockedPicker picker;
    picker.state = state.get();
    // Closes the lock before it dismisses the page. In the other order the pick would end while
    // the app is still unlocked and look like the user backing out, which discards the files.
    connect(&picker.picks, &brimsel::FolderPicks::requested, this,
            [&](brimsel::FolderPickerController* page) {
              t.context->appLock->setOpen(false);
              page->dismiss();
            });
    QStringList messages;
    ShareInHost host({&reader, t.context->lifecycle, t.context->appLock,
                      [this] { return en_.get(); }, picker.picker()});
    connect(&host, &ShareInHost::message, this, [&](const QString& m) { messages.append(m); });
    host.setAppState(state.get());
    host.setShown(true);
    // Both conditions are needed: the picker was asked once, and the host has finished dealing
    // with the lost pick.
    QVERIFY(waitUntil([&] { return picker.asked == 1 && !host.busy(); }, 3000));
    // Gives a wrong upload or message time to appear before the checks that there is none.
    QTest::qWait(100);
    QVERIFY(QFileInfo::exists(batch + "/" + name));
    QVERIFY(fake_.requests("upload_file").empty());
    QVERIFY(messages.isEmpty());

    t.context->appLock->setOpen(true);
    // Unlocking is all the test does here; the new pick has to come from the host.
    QVERIFY(waitUntil([&] { return !messages.isEmpty(); }, 3000));
    QTest::qWait(100);
    // Exactly one more pick, one message and one upload, so the cut-off round leaves no duplicates
    // behind.
    QCOMPARE(picker.asked, 2);
    QCOMPARE(messages, QStringList{message});
    const auto uploads = fake_.requests("upload_file");
    QCOMPARE(uploads.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(Json::parse(uploads[0])["path"]), batch + "/" + name);
    QVERIFY(!QFileInfo::exists(batch));
    state->dispose();
  }

  // Files the launcher could not read were shared all the same: the one
  // message after the upload counts them among the files given and says why
  // they are missing, in the app's language; a pick left without a folder
  // still says it.
  void theHostCountsRefusedFilesInItsMessage_data() {
    // The total in the message is the files handed over plus the refused ones.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("message");
    // Two files and a marker of "2" give "2 of 4".
    QTest::newRow("two uploaded, two refused")
        << "en" << QStringList{"a.jpg", "b.pdf"} << QStringList() << true
        << "Uploaded 2 of 4 to \"Документы\". Could not receive 2 file(s): the app you shared "
           "from did not allow reading them.";
    QTest::newRow("in Russian")
        << "ru" << QStringList{"a.jpg", "b.pdf"} << QStringList() << true
        << "Загружено 2 из 4 в «Документы». Не удалось принять файлов: 2. Приложение, из "
           "которого вы делились, не дало их прочитать.";
    QTest::newRow("one uploaded, two refused")
        << "en" << QStringList{"a.jpg"} << QStringList() << true
        << "Uploaded 1 of 3 to \"Документы\". Could not receive 2 file(s): the app you shared "
           "from did not allow reading them.";
    // When nothing gets through, the error takes the place of the count, and the refused files
    // still follow in a sentence of their own.
    QTest::newRow("the upload fails too")
        << "en" << QStringList{"a.jpg"} << QStringList{"a.jpg"} << true
        << "Error: место кончилось. Could not receive 2 file(s): the app you shared from did not "
           "allow reading them.";
    // Backing out gives no upload text, so the sentence about refused files stands alone.
    QTest::newRow("the pick is left")
        << "ru" << QStringList{"a.jpg"} << QStringList() << false
        << "Не удалось принять файлов: 2. Приложение, из которого вы делились, не дало их "
           "прочитать.";
  }
  void theHostCountsRefusedFilesInItsMessage() {
    QFETCH(QString, language);
    QFETCH(QStringList, names);
    QFETCH(QStringList, failing);
    QFETCH(bool, picked);
    QFETCH(QString, message);
    TestPlatform t;
    auto state = started(t);
    const QString inbox = t.dir.path() + "/share-in";
    InboxBatch shared{"1700000000001"};
    for (const QString& name : names) shared.files.append({name, "x"});
    // Set after the files, so that the same batch carries both readable files and a count of
    // refused ones.
    shared.done = QByteArray("2");
    const QString batch = writeBatch(inbox, shared);
    fake_.set("upload_file", ok({{"id", "n1"}}));
    for (const QString& name : failing)
      fake_.set(("upload_file|path=" + batch + "/" + name).toStdString(), fail("место кончилось"));
    std::unique_ptr<brimsel::L> l = brimsel::L::lookup(language);
    ShareIn reader(inbox, t.launcher);
    FakePicker picker;
    if (!picked) picker.answer.reset();
    QStringList messages;
    // The host gets a function, not a fixed pointer, and asks it for the language object of this
    // row. The object is declared earlier so that it outlives the host.
    ShareInHost host({&reader, t.context->lifecycle, t.context->appLock, [&] { return l.get(); },
                      picker.picker()});
    connect(&host, &ShareInHost::message, this, [&](const QString& m) { messages.append(m); });
    host.setAppState(state.get());
    host.setShown(true);
    QVERIFY(waitUntil([&] { return !messages.isEmpty(); }, 3000));
    // A second message would arrive in this time and break the comparison with a list of exactly
    // one.
    QTest::qWait(100);
    QCOMPARE(messages, QStringList{message});
    QCOMPARE(picker.asked.size(), 1);
    // Holds for the failed upload and the abandoned pick too: once the message is out, the batch
    // is not offered again.
    QVERIFY(!QFileInfo::exists(batch));
  }

  // Without a folder picker nothing is taken: the shares wait in the inbox.
  void aHostWithoutAPickerTakesNothing() {
    TestPlatform t;
    auto state = started(t);
    const QString inbox = t.dir.path() + "/share-in";
    const QString batch = writeBatch(inbox, {"1700000000001", {{"a.jpg", "a"}}});
    ShareIn reader(inbox, t.launcher);
    // The empty braces at the end stand for a picker function that is not set.
    ShareInHost host(
        {&reader, t.context->lifecycle, t.context->appLock, [this] { return en_.get(); }, {}});
    host.setAppState(state.get());
    host.setShown(true);
    // Runs the step directly, so the result does not depend on a poll. It must succeed without
    // taking anything, since files that were taken would have nowhere to go.
    QVERIFY(await(host.takeStep()));
    QTest::qWait(50);
    QVERIFY(QFileInfo::exists(batch + "/.done"));
  }
};

// A core application is enough for the signals, coroutines and file watching used here; no display
// is needed.
QTEST_GUILESS_MAIN(ShareInTest)
#include "share_in_test.moc"
