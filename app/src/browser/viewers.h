#pragma once

#include <QString>

#include "base/result.h"

namespace brimsel {

// How a local copy of a drive file is shown: in one of the app's three
// viewers or by another application.
enum class ViewerKind { image, pdf, text, other };
QString viewerKindName(ViewerKind kind);  // "image", "pdf", "text", "other"

// A name counts as text by its last extension (32 known ones, any case).
bool isTextName(const QString& name);
bool isPdfName(const QString& name);

// The largest file shown as text.
constexpr qint64 kTextViewerLimit = 2097152;

// The viewer for a file, by its name (image, then PDF, then text) and for
// text by the size of the file at `path` now; fails with the file system's
// error when that size cannot be read.
Result<ViewerKind> viewerFor(const QString& name, const QString& path);

// The text viewer's content: the whole file as UTF-8, bytes that are no
// UTF-8 shown as replacement characters.
Result<QString> readTextFile(const QString& path);

}  // namespace brimsel
