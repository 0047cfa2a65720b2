#pragma once
// The devserver (tools/devserver) as a child process on loopback, for the
// end to end tests: started, its first line read, stopped at destruction.
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace brimsel::testing {

class Devserver {
 public:
  // Starts `python3 SOURCE/tools/devserver`; `address()` is empty when it
  // did not come up.
  explicit Devserver(const QString& sourceDir);
  ~Devserver();
  Devserver(const Devserver&) = delete;
  Devserver& operator=(const Devserver&) = delete;

  // "http://127.0.0.1:PORT".
  const QString& address() const { return address_; }
  // POSTs `body` to the control path (under /_control/); the HTTP status,
  // and the answer's JSON object into `answer` when given.
  int control(const QString& path, const QJsonObject& body, QJsonObject* answer = nullptr) const;
  // GETs the control path; its JSON object (empty on a failure).
  QJsonObject read(const QString& path) const;

 private:
  QProcess process_;
  QString address_;
};

}  // namespace brimsel::testing
