#pragma once

#include <QString>

namespace brimsel {

// `name` as one part of a local path, safe to join to a folder: the nine
// characters / \ : * ? " < > | become "_", white space is trimmed at both
// ends, and an empty, "." or ".." name becomes `fallback`. Names from the
// server or the user go through it before they name a local file.
QString safePathPart(const QString& name, const QString& fallback);

}  // namespace brimsel
