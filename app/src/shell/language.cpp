#include "shell/language.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace brimsel {

Language::Language(QQmlEngine* engine, QString systemLanguage, QObject* parent)
    : QObject(parent), engine_(engine), systemLanguage_(std::move(systemLanguage)) {}

void Language::apply(const QString& requested) {
  const QString wanted = requested.isEmpty() ? systemLanguage_ : requested;
  const QString code = wanted == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("ru");
  if (code == code_) return;
  code_ = code;
  if (installed_) {
    QCoreApplication::removeTranslator(&translator_);
    installed_ = false;
  }
  if (code_ == QLatin1String("ru") && translator_.load(QStringLiteral(":/i18n/brimsel_ru.qm"))) {
    QCoreApplication::installTranslator(&translator_);
    installed_ = true;
  }
  // Retranslating re-evaluates every binding, so it waits until the binding or
  // handler that asked for the language has finished.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (engine_) engine_->retranslate();
      },
      Qt::QueuedConnection);
  emit changed();
}

}  // namespace brimsel
