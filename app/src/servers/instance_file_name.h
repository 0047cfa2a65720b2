#pragma once

#include <QString>

namespace brimsel {

// The name of a per-instance file of the app: `name` itself for "default",
// otherwise "-<id>" before the last "." (or at the end without one).
QString instanceFileName(const QString& name, const QString& instance);

}  // namespace brimsel
