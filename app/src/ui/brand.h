#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>
#include <optional>

#include "core/envelope.h"

namespace brimsel {

// The organisation's marks as one storage map of the status gives them.
// Values of the wrong kind count as absent.

// `branding.color`: six hexadecimal digits, an optional leading "#",
// surrounding blanks allowed; an opaque colour, or none.
std::optional<QColor> brandColor(const Json* storage);
// `branding.title` trimmed when it is a text that is not blank, else `fallback`.
QString brandTitle(const Json* storage, const QString& fallback);

// The organisation's icon file and its stamp (which changes whenever the core
// replaces the file).
struct IconRef {
  QString path;
  qint64 stamp = 0;
};
// `branding_icon` when it is a non-empty text, with `branding_icon_mtime`
// (0 when that is not a whole number); else none.
std::optional<IconRef> brandIcon(const Json* storage);
// Whether the storage shows an organisation of its own: an icon, or a title
// other than the product's own.
bool hasBrand(const Json* storage);

// The bytes of icon files, read at most once per path and stamp for the life
// of the cache and kept for one stamp per path: a new stamp drops the entry of
// the older one. A failed read is kept as none until the stamp changes. Safe
// from any thread (the image provider may ask from a loader thread).
class BrandIconCache {
 public:
  using Reader = std::function<std::optional<QByteArray>(const QString& path)>;

  explicit BrandIconCache(Reader reader = readWholeFile);
  // The one cache of the process.
  static BrandIconCache& instance();
  static std::optional<QByteArray> readWholeFile(const QString& path);

  std::optional<QByteArray> bytes(const IconRef& icon);
  int size() const;

 private:
  Reader reader_;
  mutable QMutex mutex_;
  struct Entry {
    qint64 stamp;
    std::optional<QByteArray> bytes;  // none: the read failed
  };
  QHash<QString, Entry> entries_;  // by path: one stamp per path
};

}  // namespace brimsel
