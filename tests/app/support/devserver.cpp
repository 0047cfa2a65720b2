/*
 * Runs the devserver as a Python child process and talks to its control API over HTTP. The
 * constructor learns the port from the JSON on the child's first output line and builds the
 * address from it; control() and read() depend on that address. Requests look synchronous to the
 * caller but run the event loop while they wait, so other pending events are handled meanwhile.
 */
#include "devserver.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include "await.h"

namespace brimsel::testing {

Devserver::Devserver(const QString& sourceDir) {
  process_.setProgram(QStringLiteral("python3"));
  process_.setArguments({sourceDir + "/tools/devserver", QStringLiteral("--exit-on-stdin-eof")});
  process_.start();
  if (!process_.waitForStarted(10000)) return;
  // Waits for a whole line, since a partly written one would not parse as JSON.
  if (!waitUntil([&] { return process_.canReadLine(); }, 30000)) return;
  const QJsonObject info = QJsonDocument::fromJson(process_.readLine()).object();
  const int port = info.value("http").toInt();
  // A missing port or unreadable line gives 0, which leaves the address empty.
  if (port > 0) address_ = "http://127.0.0.1:" + QString::number(port);
}

Devserver::~Devserver() {
  process_.closeWriteChannel();
  process_.terminate();
  process_.waitForFinished(10000);
}

int Devserver::control(const QString& path, const QJsonObject& body, QJsonObject* answer) const {
  QNetworkAccessManager network;
  // Keeps a configured proxy from taking the loopback request.
  network.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(QUrl(address_ + "/_control/" + path));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson());
  waitUntil([&] { return reply->isFinished(); }, 10000);
  // Without an HTTP answer the attribute is unset and the status is 0.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (answer) *answer = QJsonDocument::fromJson(reply->readAll()).object();
  reply->deleteLater();
  return status;
}

QJsonObject Devserver::read(const QString& path) const {
  QNetworkAccessManager network;
  network.setProxy(QNetworkProxy::NoProxy);
  QNetworkReply* reply = network.get(QNetworkRequest(QUrl(address_ + "/_control/" + path)));
  waitUntil([&] { return reply->isFinished(); }, 10000);
  const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
  reply->deleteLater();
  return answer;
}

}  // namespace brimsel::testing
