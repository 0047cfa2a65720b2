#pragma once

#include <QColor>
#include <QObject>
#include <QQuickImageProvider>
#include <QVariant>

namespace brimsel {

class BrandIconCache;

// The brand helpers and the app theme for QML (the singleton `BrandMarks`).
// Storage maps arrive as QML gives them (a map, or null/undefined for none).
class BrandMarks : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The brand colour, or null.
  Q_INVOKABLE QVariant color(const QVariant& storage) const;
  Q_INVOKABLE QString title(const QVariant& storage, const QString& fallback) const;
  Q_INVOKABLE bool has(const QVariant& storage) const;
  // The image address of the storage's icon file, or "" without one. The
  // address names the path and stamp, so a new stamp is a new image.
  Q_INVOKABLE QString iconSource(const QVariant& storage) const;
  // The theme of one brightness from the brand colour of the first storage
  // of `storages` (a list, or null): {primary, onPrimary, accent,
  // background, secondary}.
  Q_INVOKABLE QVariantMap theme(bool dark, const QVariant& storages) const;
  // White or black, whichever reads better on `background`.
  Q_INVOKABLE QColor onColor(const QColor& background) const;
};

// "image://brand/<stamp>/<percent-encoded path>": the icon's bytes from the
// process's icon cache, decoded, scaled to cover the requested square
// (cropping what overflows) and clipped to a rounded square with a corner
// radius of 0.22 of its side. A file that cannot be read or decoded gives a
// null image, so the Image reports an error and its fallback shows.
class BrandImageProvider : public QQuickImageProvider {
 public:
  explicit BrandImageProvider(BrandIconCache* cache);
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

 private:
  BrandIconCache* cache_;
};

// The address of one icon as BrandImageProvider reads it.
QString brandImageSource(const QString& path, qint64 stamp);

}  // namespace brimsel
