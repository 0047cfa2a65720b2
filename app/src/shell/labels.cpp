#include "shell/labels.h"

#include <QJsonDocument>

namespace brimsel {

QString buildLabel(const QString& language) {
  if (language == QLatin1String("ru"))
    return QStringLiteral("Версия 0.1.95, сборка 3a5d803 от 15.11.2026");
  return QStringLiteral("Version 0.1.95, build 3a5d803 of 15.11.2026");
}

std::optional<QString> contractLabel(const std::optional<Json>& status) {
  if (!status || !status->is_object()) return std::nullopt;
  const auto contract = status->find("contract");
  if (contract == status->end() || !contract->is_string()) return std::nullopt;
  const QString text = QString::fromStdString(contract->get<std::string>());
  if (text.isEmpty()) return std::nullopt;
  const QStringList parts = text.split('.');
  return parts.size() < 2 ? text : parts[0] + "." + parts[1];
}

QVariant Labels::contract(const QVariant& status) const {
  const QByteArray text = QJsonDocument::fromVariant(status).toJson(QJsonDocument::Compact);
  const Json parsed = Json::parse(text.constData(), nullptr, false);
  const auto label = contractLabel(parsed.is_discarded() ? std::nullopt : std::optional(parsed));
  return label ? QVariant(*label) : QVariant::fromValue(nullptr);
}

}  // namespace brimsel
