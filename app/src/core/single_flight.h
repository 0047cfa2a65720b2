#pragma once

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <memory>
#include <optional>

namespace brimsel {

// Tells the callers that joined a flight that it has landed.
class FlightDone : public QObject {
  Q_OBJECT
 signals:
  void landed();
};

// One operation in progress whose result every caller that joins it shares
// (single flight). The starter calls `land` once; joiners wait for it. UI
// thread only.
template <typename T>
struct Flight {
  std::optional<T> result;
  FlightDone done;

  void land(T value) {
    result = std::move(value);
    emit done.landed();
  }
};

// The result of `flight`, once it has landed.
template <typename T>
QCoro::Task<T> join(std::shared_ptr<Flight<T>> flight) {
  if (!flight->result) co_await qCoro(&flight->done, &FlightDone::landed);
  co_return *flight->result;
}

}  // namespace brimsel
