#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace brimsel {

// The scheme the server's sign-in pages end at.
inline constexpr char kCallbackScheme[] = "brimsel";

// Registers the callback scheme with the web engine; must run before the
// application object exists.
void registerCallbackScheme();

// Answers every request of the callback scheme, whatever led to it (a link,
// a 302 redirect, a script), by handing its address on and aborting the
// load: the view never shows anything for it.
class CallbackSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 signals:
  void arrived(QString address);
};

// Installs a handler on the default profile of the QML web views (after the
// application object and the web engine's start-up).
CallbackSchemeHandler* installCallbackScheme(QObject* parent);

}  // namespace brimsel
