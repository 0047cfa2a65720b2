/*
 * Builds the arguments of a file event from a node and sends them through the channel as a
 * telemetry command, whose reply is dropped.
 */
#include "browser/file_events.h"

#include <cmath>

#include "browser/node.h"

namespace brimsel {

Params fileEventParams(const QString& type, const Json& node,
                       const std::optional<QString>& target) {
  Params params = Params::object();
  params["type"] = type.toStdString();
  if (node::find(node, "id") && !node::isExternal(node))
    params["node_id"] = node::idOf(node).toStdString();
  params["name"] = node::nameOf(node).toStdString();
  if (const Json* size = node::find(node, "size")) {
    if (size->is_number_integer()) {
      params["bytes"] = *size;
    } else if (size->is_number_float()) {
      // 12.0 is an integer; 12.5 is not.
      const double value = size->get<double>();
      // Infinity equals its own floor, so without the finite test it would reach the integer cast,
      // where the result is undefined.
      if (std::isfinite(value) && std::floor(value) == value)
        params["bytes"] = static_cast<std::int64_t>(value);
    }
  }
  if (target) params["target"] = target->toStdString();
  return params;
}

// The arguments are taken by value: they must live in the coroutine until the reply arrives, after
// a caller that does not wait has gone on.
QCoro::Task<> reportFileEvent(FfiChannel channel, QString type, Json node,
                              std::optional<QString> target) {
  Params params = fileEventParams(type, node, target);
  Result<Json> ignored =
      co_await channel.call(QStringLiteral("telemetry_event"), std::move(params));
  (void)ignored;
}

}  // namespace brimsel
