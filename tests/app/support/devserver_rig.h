#pragma once
// What the end to end tests share: the devserver as a child process on
// loopback, its control API, and a registry over the real core signed in to
// it. Include only from targets that define BM_FFI_LIB and BM_SOURCE_DIR.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <memory>

#include "await.h"
#include "fake_platform.h"
#include "servers/servers.h"
#include "shell/app_start.h"
#include "state/app_state.h"

namespace brimsel::testing {

// Starts the devserver (it ends when its standard input closes); its plain
// HTTP address, or "" when it did not come up.
inline QString startDevserver(QProcess& server) {
  server.setProgram(QStringLiteral("python3"));
  server.setArguments(
      {QStringLiteral(BM_SOURCE_DIR "/tools/devserver"), QStringLiteral("--exit-on-stdin-eof")});
  server.start();
  if (!server.waitForStarted(10000)) return {};
  if (!waitUntil([&] { return server.canReadLine(); }, 30000)) return {};
  const QJsonObject info = QJsonDocument::fromJson(server.readLine()).object();
  return "http://127.0.0.1:" + QString::number(info.value("http").toInt());
}

inline void stopDevserver(QProcess& server) {
  server.closeWriteChannel();
  server.terminate();
  server.waitForFinished(10000);
}

// POST to the devserver's control API; the HTTP status, and the answer's
// JSON into `answer` when given.
inline int controlPost(const QString& address, const QString& path, const QJsonObject& body,
                       QJsonObject* answer = nullptr) {
  QNetworkAccessManager network;
  network.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(QUrl(address + "/_control/" + path));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson());
  waitUntil([&] { return reply->isFinished(); }, 10000);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (answer) *answer = QJsonDocument::fromJson(reply->readAll()).object();
  reply->deleteLater();
  return status;
}

// A fresh registry over the real core signed in to the devserver as "user";
// its app state, or null.
inline AppState* signedInRegistry(TestPlatform& t, std::unique_ptr<Servers>& servers,
                                  const QString& address) {
  t.context->libraryPath = QStringLiteral(BM_FFI_LIB);
  t.context->pollIntervalMs = 300;
  servers = std::make_unique<Servers>(appStateFactory(t.context),
                                      Servers::defaultRegistry(t.dataRoot()), t.platform);
  if (!await(servers->load())) return nullptr;
  AppState* state = servers->appState();
  Params storage = Params::object();
  storage["server"] = address.toStdString();
  const auto added = await(state->call("add_storage", storage), 30000);
  if (!added || !added->ok()) return nullptr;
  Params login = Params::object();
  login["login"] = "user";
  login["password"] = "password";
  const auto in = await(state->call("login_password", login), 30000);
  return in && in->ok() ? state : nullptr;
}

}  // namespace brimsel::testing
