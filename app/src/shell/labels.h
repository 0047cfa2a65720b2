#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

#include "core/envelope.h"
#include "state/status_view.h"

namespace brimsel {

// The version label: "Version 0.1.95, build 3a5d803 of 15.11.2026" and its
// Russian form, for the language code given ("ru" or anything else).
QString buildLabel(const QString& language);

// The labels for QML.
class Labels : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString build(const QString& language) const { return buildLabel(language); }
  // The contract label of a status map, or null.
  Q_INVOKABLE QVariant contract(const QVariant& status) const;
};

}  // namespace brimsel
