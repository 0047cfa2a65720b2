#pragma once

#include <QJSValue>
#include <QVariant>

#include "core/envelope.h"

namespace brimsel {

// Conversions between the JSON of replies and requests and what QML reads and
// gives. Whole numbers stay whole: JavaScript's 3 goes out as 3, not 3.0.
QVariant toVariant(const Json& value);
Params paramsFromJs(const QJSValue& value);
Params paramFromVariant(const QVariant& value);

}  // namespace brimsel
