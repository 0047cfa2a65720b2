#include "base/qml_answer.h"

#include <QJSEngine>
#include <QPointer>
#include <exception>

namespace brimsel {

namespace {

// The QML side runs the page's function only when the awaited task ends with
// a value; a task that ends in an exception is finished without touching the
// engine and its exception is discarded there. That is the one way to end the
// task without an answer and without leaving its frames suspended for ever,
// so this exception never reaches any code of ours.
struct EngineGone : std::exception {
  const char* what() const noexcept override { return "the asking engine is gone"; }
};

QCoro::Task<QVariant> whileEngineLives(QPointer<QJSEngine> engine, bool fromEngine,
                                       QCoro::Task<QVariant> task) {
  QVariant answer = co_await std::move(task);
  if (fromEngine && !engine) throw EngineGone();
  co_return answer;
}

}  // namespace

QCoro::QmlTask toQml(const QObject* asker, QCoro::Task<QVariant> task) {
  QJSEngine* engine = asker ? qjsEngine(asker) : nullptr;
  return whileEngineLives(QPointer<QJSEngine>(engine), engine != nullptr, std::move(task));
}

}  // namespace brimsel
