#pragma once

#include <QColor>
#include <QObject>
#include <QVariant>

namespace brimsel {

class L;

// The display helpers for QML (the singleton `Display`).
class DisplayHelpers : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  Q_INVOKABLE QString humanSize(double bytes, brimsel::L* l) const;
  // `value` null or undefined gives "".
  Q_INVOKABLE QString shortDate(const QVariant& value) const;
  // The icon ligature, colour and band of a file's card by its name.
  Q_INVOKABLE QString kindIcon(const QString& name, bool folder = false) const;
  Q_INVOKABLE QColor kindColor(const QString& name, bool folder = false) const;
  Q_INVOKABLE QString band(const QString& name) const;
};

}  // namespace brimsel
