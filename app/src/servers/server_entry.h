#pragma once

#include <QString>
#include <QVariantMap>
#include <nlohmann/json.hpp>

namespace brimsel {

// One configured server as the settings screens list it. `title`, `server`
// (without scheme and trailing "/") and `user` are empty until known.
struct ServerEntry {
  QString instance;
  QString title;
  QString server;
  QString user;

  // Lenient: a missing or null "instance" reads as "null", other missing or
  // null fields as empty; other values by their text form.
  static ServerEntry fromJson(const nlohmann::json& object);
  nlohmann::ordered_json toJson() const;
  QVariantMap toVariant() const;
  bool operator==(const ServerEntry&) const = default;
};

}  // namespace brimsel
