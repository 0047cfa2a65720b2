/*
 * Checks the list model laid over the server registry: the texts shown for an entry, the choice of
 * the back link, and removal with its failure report. The model tests write a servers.json into a
 * TestPlatform's data root, load a Servers from it and only then build the ServerList on top.
 * FakeCore answers the core's commands with JSON set by the test, so a removal can be refused
 * first and allowed later. Removal finishes asynchronously, hence the waits on a signal or on the
 * row count.
 */
#include "servers/server_list.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "await.h"
#include "fake_core_client.h"
#include "fake_platform.h"
#include "servers/server_texts.h"
#include "servers/servers.h"
#include "shell/app_start.h"

using brimsel::Json;
using brimsel::L;
using brimsel::ServerEntry;
using brimsel::ServerList;
using brimsel::Servers;
using brimsel::testing::await;
using brimsel::testing::FakeCore;
using brimsel::testing::TestPlatform;
using brimsel::testing::waitUntil;

class ServerListTest : public QObject {
  Q_OBJECT

  FakeCore fake_;

  // A registry loaded from `file` (servers.json text).
  std::unique_ptr<Servers> registry(TestPlatform& t, const QByteArray& file) {
    // The folder has to exist before the file can be opened, and the file must be closed, and so
    // flushed, before load reads it.
    const QString path = Servers::defaultRegistry(t.dataRoot());
    QDir().mkpath(t.dataRoot());
    QFile out(path);
    // On failure QVERIFY runs a bare return, which does not compile in a function that returns a
    // pointer. The lambda gives it a void function to leave; the failure is recorded, but the
    // helper itself goes on.
    [&] { QVERIFY(out.open(QIODevice::WriteOnly)); }();
    out.write(file);
    out.close();
    auto servers = std::make_unique<Servers>(brimsel::appStateFactory(t.context), path, t.platform);
    [&] { QVERIFY(await(servers->load())); }();
    return servers;
  }

 private slots:
  // Qt Test calls this before each test and each data row, so answers set by one test do not reach
  // the next. The default status has no storages.
  void init() {
    fake_.reset();
    fake_.set("status", Json{{"ok", true}, {"result", {{"storages", Json::array()}}}});
  }

  void displayTexts_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("new") << ""
                         << ""
                         << ""
                         << "New server"
                         << "New server"
                         << "";
    QTest::newRow("all") << "Acme"
                         << "drive.acme.example"
                         << "anna"
                         << "Acme"
                         << "Acme (drive.acme.example)"
                         << "anna · drive.acme.example";
    // The label adds the address in brackets only when it differs from the name; here it would
    // read "drive.example (drive.example)".
    QTest::newRow("title is the address") << "drive.example"
                                          << "drive.example"
                                          << "anna"
                                          << "drive.example"
                                          << "drive.example"
                                          << "anna";
    // Without a title the address serves as the name, and without a user the subtitle is the
    // address alone, with no separator dot.
    QTest::newRow("only an address") << ""
                                     << "drive.example"
                                     << ""
                                     << "drive.example"
                                     << "drive.example"
                                     << "drive.example";
    QTest::newRow("title and user") << "Acme"
                                    << ""
                                    << "anna"
                                    << "Acme"
                                    << "Acme"
                                    << "anna";
  }
  void displayTexts() {
    QFETCH(QString, title);
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(QString, subtitle);
    // The texts are asked for in English by name; the model tests below choose no language and get
    // Russian ones.
    const auto en = L::lookup("en");
    const ServerEntry e{"s2", title, server, user};
    QCOMPARE(brimsel::serverName(*en, e), name);
    QCOMPARE(brimsel::serverLabel(*en, e), label);
    QCOMPARE(brimsel::serverSubtitle(e), subtitle);
  }

  void theBackLinkGoesToTheFirstOtherServerWithAUser() {
    TestPlatform t;
    // s3 is active and so is no target, default comes first but has no user, which leaves s2.
    auto servers = registry(t, R"({"active":"s3","servers":[)"
                               R"({"instance":"default","title":"A","server":"a","user":""},)"
                               R"({"instance":"s2","title":"B","server":"b","user":"boris"},)"
                               R"({"instance":"s3","title":"","server":"","user":""}]})");
    ServerList list(servers.get());
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.backTarget(), QString("s2"));
    QCOMPARE(list.backName(), QString("B"));
    // Rows follow the file's order, so row 2 is s3. It has neither title nor address and shows the
    // text for a new server.
    QVERIFY(list.data(list.index(2), ServerList::kActiveRole).toBool());
    QCOMPARE(list.data(list.index(2), ServerList::kNameRole).toString(), QString("Новый сервер"));
  }

  void withOneServerThereIsNoBackLink() {
    TestPlatform t;
    auto servers = registry(t, R"({"active":"default","servers":[)"
                               R"({"instance":"default","title":"A","server":"a","user":"x"}]})");
    ServerList list(servers.get());
    QVERIFY(list.backTarget().isEmpty());
  }

  void aRefusedRemovalIsReportedAndTheEntryStays() {
    TestPlatform t;
    auto servers = registry(t, R"({"active":"default","servers":[)"
                               R"({"instance":"default","title":"A","server":"a","user":"x"},)"
                               R"({"instance":"s2","title":"B","server":"b","user":"y"}]})");
    // The key with the instance answers status for s2 alone; other instances keep the default
    // answer from init. Storage k2 gives the removal something to sign out of, so the refusal set
    // next is actually met.
    fake_.set(
        "status|instance=s2",
        Json{{"ok", true},
             {"result", {{"storages", Json::array({{{"key", "k2"}, {"logged_in", true}}})}}}});
    fake_.set("remove_storage",
              Json{{"ok", false}, {"error", "сервер используется синхронизацией"}});
    ServerList list(servers.get());
    QCOMPARE(list.removeQuestion("s2"),
             QString("Убрать B (b) с этого устройства? Приложение выйдет из учётной записи, "
                     "копии файлов этого сервера на устройстве удалятся. На сервере ничего не "
                     "изменится."));
    // remove returns no result: a refusal comes only as this signal, so the spy has to listen
    // before the call.
    QSignalSpy failed(&list, &ServerList::failed);
    list.remove("s2");
    QVERIFY(waitUntil([&] { return failed.size() == 1; }));
    QCOMPARE(failed[0][0].toString(), QString("сервер используется синхронизацией"));
    QCOMPARE(list.count(), 2);
    // The same removal is tried again with the sign-out now accepted, which shows that a refusal
    // leaves the entry removable.
    fake_.set("remove_storage", Json{{"ok", true}, {"result", Json::object()}});
    list.remove("s2");
    QVERIFY(waitUntil([&] { return list.count() == 1; }));
    QCOMPARE(servers->active(), QString("default"));
  }
};

QTEST_GUILESS_MAIN(ServerListTest)
#include "server_list_test.moc"
