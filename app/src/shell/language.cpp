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
  if (engine_) engine_->retranslate();
  emit changed();
}

}  // namespace brimsel
