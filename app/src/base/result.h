#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace brimsel {

// What kind of failure an app-layer operation ended with. Only `kIpc` is a
// failed reply of the core; the others never carry a code or a retry time.
enum class ErrorKind {
  kIpc,       // the core answered with "ok" not true, or a start failed
  kState,     // one of the app's own checks (key store, downloads folder)
  kLibrary,   // the core library could not be opened or lacks a function
  kDecode,    // a reply that is not an envelope the app can read
  kWorker,    // no worker thread could be started
  kPlatform,  // a platform plug-in reported a failure, with its code when it gave one
};

// The failure of one app-layer operation, passed by value.
struct AppError {
  ErrorKind kind = ErrorKind::kIpc;
  QString message;
  std::optional<QString> code;
  std::optional<qint64> retryAfterSeconds;

  static AppError ipc(QString message, std::optional<QString> code = std::nullopt,
                      std::optional<qint64> retry = std::nullopt) {
    return {ErrorKind::kIpc, std::move(message), std::move(code), retry};
  }
  static AppError state(QString message) { return {ErrorKind::kState, std::move(message), {}, {}}; }
  static AppError library(QString message) {
    return {ErrorKind::kLibrary, std::move(message), {}, {}};
  }
  static AppError decode(QString message) {
    return {ErrorKind::kDecode, std::move(message), {}, {}};
  }

  static AppError platform(QString message, std::optional<QString> code = std::nullopt) {
    return {ErrorKind::kPlatform, std::move(message), std::move(code), {}};
  }

  bool isIpc() const { return kind == ErrorKind::kIpc; }

  // The text a screen shows: the message of a core failure as it stands, and
  // "Bad state: " before the message of the app's own checks.
  QString text() const { return kind == ErrorKind::kState ? "Bad state: " + message : message; }
};

// A value or the AppError that stands in its place.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}         // NOLINT(google-explicit-constructor)
  Result(AppError error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const AppError& error() const { return std::get<1>(v_); }
  T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const AppError& error() const { return *error_; }

 private:
  std::optional<AppError> error_;
};

}  // namespace brimsel
