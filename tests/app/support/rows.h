#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "browser/rows_model.h"

namespace brimsel::testing {

// One role of every row of a controller's list, as texts, in order.
inline QStringList column(const RowsModel& model, const char* role) {
  QStringList out;
  for (const QVariantMap& row : model.rows()) out.append(row.value(role).toString());
  return out;
}

// The compact JSON text of a value, for comparing what a fake received.
inline QString jsonText(const nlohmann::json& value) {
  return QString::fromStdString(value.dump());
}

}  // namespace brimsel::testing
