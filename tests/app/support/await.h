#pragma once

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <optional>

namespace brimsel::testing {

// Runs the event loop until `condition` holds (at most `timeoutMs`).
template <typename F>
bool waitUntil(F condition, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return condition();
}

namespace detail {

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
  T value = co_await std::move(task);
  out->emplace(std::move(value));
}

inline QCoro::Task<> capture(QCoro::Task<> task, std::shared_ptr<bool> done) {
  co_await std::move(task);
  *done = true;
}

}  // namespace detail

// Runs the event loop until `task` ends (at most `timeoutMs`) and gives its
// value, or none when it did not end in time.
template <typename T>
std::optional<T> await(QCoro::Task<T> task, int timeoutMs = 10000) {
  auto out = std::make_shared<std::optional<T>>();
  detail::capture(std::move(task), out);
  waitUntil([&] { return out->has_value(); }, timeoutMs);
  return *out;
}

inline bool await(QCoro::Task<> task, int timeoutMs = 10000) {
  auto done = std::make_shared<bool>(false);
  detail::capture(std::move(task), done);
  return waitUntil([&] { return *done; }, timeoutMs);
}

// The failure's text of an awaited result for a test message (QVERIFY2
// reads it even on success): "timed out", the error's text, or empty.
template <typename T>
QString why(const std::optional<T>& result) {
  if (!result) return QStringLiteral("timed out");
  return result->ok() ? QString() : result->error().text();
}

}  // namespace brimsel::testing
