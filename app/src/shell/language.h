#pragma once

#include <QObject>
#include <QPointer>
#include <QTranslator>

class QQmlEngine;

namespace brimsel {

// The app's interface language: Russian or English, from the instance's
// "ui_language" or else the system's language (Russian unless it is English).
// Applying a language swaps the translator and retranslates the engine.
class Language : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString code READ code NOTIFY changed)
 public:
  Language(QQmlEngine* engine, QString systemLanguage, QObject* parent = nullptr);

  QString code() const { return code_; }
  // `requested` empty follows the system.
  Q_INVOKABLE void apply(const QString& requested);

 signals:
  void changed();

 private:
  QPointer<QQmlEngine> engine_;
  QString systemLanguage_;
  QString code_;
  QTranslator translator_;
  bool installed_ = false;
};

}  // namespace brimsel
