#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTranslator>
#include <map>
#include <memory>

#include "l10n/l.h"

class QQmlEngine;

namespace brimsel {

// The language code ("en" or "ru") for the instance's `ui_language`
// (`preferred`, empty for none) and the system's languages in their order of
// preference: the preferred one when given, else the first system language
// with a catalogue; a language without one gives Russian.
QString chooseLanguage(const QString& preferred, const QStringList& systemLanguages);

// The app's interface language. Applying a language swaps the application's
// translator (the texts of QML) and the catalogue `l` (the texts with values),
// then retranslates the engine. Lives on the UI thread.
class Language : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString code READ code NOTIFY changed)
  Q_PROPERTY(brimsel::L* l READ catalogue NOTIFY changed)
 public:
  Language(QQmlEngine* engine, QStringList systemLanguages, QObject* parent = nullptr);
  ~Language() override;

  QString code() const { return code_; }
  // The catalogue of the language in force (Russian before the first apply).
  L* catalogue();
  // `requested` empty follows the system.
  Q_INVOKABLE void apply(const QString& requested);

 signals:
  void changed();

 private:
  QPointer<QQmlEngine> engine_;
  QStringList systemLanguages_;
  QString code_;
  QTranslator translator_;
  bool installed_ = false;
  std::map<QString, std::unique_ptr<L>> catalogues_;
};

}  // namespace brimsel
