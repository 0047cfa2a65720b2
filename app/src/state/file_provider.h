#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace brimsel {

class AppState;

// Keeps the launcher's file provider in step with one app state: after each
// poll it registers the instance when its signed-in state or its title
// changed, and signals the provider when the storages' change counters moved
// (not on their first rise from 0 while signed out). A child of its state,
// following `AppState::statusChanged`; platform failures are left to the
// platform and never reach the poll.
class FileProvider : public QObject {
  Q_OBJECT

 public:
  // The titles of the registry's other instances, for telling alike titles
  // apart by their server.
  using OtherTitles = std::function<QStringList()>;

  FileProvider(AppState& state, OtherTitles otherTitles);

  // The launcher's text answer to the last registration, none before one.
  const std::optional<QString>& answer() const { return answer_; }
  // The last sum of the storages' change counters.
  qint64 changesSeen() const { return changesSeen_; }

 signals:
  void answerChanged();

 private:
  void afterPoll();
  QCoro::Task<> registerProvider(bool signedIn, QString title);
  QCoro::Task<> signalProvider();

  AppState& state_;
  OtherTitles otherTitles_;
  std::optional<bool> registeredLoggedIn_;
  std::optional<QString> registeredTitle_;
  std::optional<QString> answer_;
  qint64 changesSeen_ = 0;
};

}  // namespace brimsel
