#pragma once

#include <QObject>
#include <memory>

namespace brimsel {

class AppState;
class NetworkReporter;

// Starts the network reporter of an app state's instance after the state's
// first status, once per instance and process (the context's set of
// instances): a second app state of the same instance reports nothing, and a
// started reporter goes on after its state is disposed of. A child of its state.
class NetworkReporting : public QObject {
  Q_OBJECT

 public:
  explicit NetworkReporting(AppState& state);
  ~NetworkReporting() override;

  // True when this duty started its instance's reporter.
  bool started() const { return started_; }

 private:
  void afterPoll();

  AppState& state_;
  std::shared_ptr<NetworkReporter> reporter_;
  bool started_ = false;
};

}  // namespace brimsel
