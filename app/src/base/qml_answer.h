#pragma once

#include <qcoro/qcoroqmltask.h>

#include <QObject>
#include <QVariant>

namespace brimsel {

// Hands `task` to QML on behalf of `asker`, the object whose method a page
// called. The answer reaches the page's function only while the engine that
// asked still exists; once that engine is gone (the app quitting, a page's
// engine torn down), the answer is dropped instead of being made into a value
// of a dead engine. A call from C++ (no engine behind `asker`) is answered as
// it is.
QCoro::QmlTask toQml(const QObject* asker, QCoro::Task<QVariant> task);

}  // namespace brimsel
