#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace brimsel {

// A question a backend puts to its page and awaits: the page opens what
// `request` describes (a sheet, a scanner, a dialog, a file picker) when
// `asked` arrives and ends it with `answer` or `dismiss`. A second question
// dismisses the first. Tests answer it the same way. UI thread.
class Prompt : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool active READ active NOTIFY activeChanged)
  Q_PROPERTY(QVariantMap request READ request NOTIFY activeChanged)

 public:
  using QObject::QObject;

  bool active() const { return active_; }
  const QVariantMap& request() const { return request_; }

  // The answer, or none when the question was dismissed.
  QCoro::Task<std::optional<QVariant>> ask(QVariantMap request);

  Q_INVOKABLE void answer(const QVariant& value);
  Q_INVOKABLE void dismiss();

 signals:
  void asked(QVariantMap request);
  void activeChanged();
  void settled(std::uint64_t question);

 private:
  void settle(std::optional<QVariant> value);

  bool active_ = false;
  QVariantMap request_;
  std::uint64_t question_ = 0;
  std::optional<QVariant> result_;
};

}  // namespace brimsel
