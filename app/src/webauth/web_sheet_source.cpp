/*
 * Keeps one process-wide weak pointer to the callback scheme handler, which reads as null once
 * that handler is destroyed.
 */
#include "webauth/web_sheet_source.h"

#include <QPointer>

#include "webauth/callback_scheme.h"

namespace brimsel {

namespace {
QPointer<CallbackSchemeHandler>& source() {
  static QPointer<CallbackSchemeHandler> handler;
  return handler;
}
}  // namespace

void setCallbackSource(CallbackSchemeHandler* handler) { source() = handler; }
CallbackSchemeHandler* callbackSource() { return source(); }

}  // namespace brimsel
