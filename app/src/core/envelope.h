#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace brimsel {

using Json = nlohmann::json;
// Parameters of a request, in the caller's order.
using Params = nlohmann::ordered_json;

// The request text: one compact JSON object with "cmd" first, the caller's
// parameters in the caller's order, and "instance" last. A parameter named
// "cmd" replaces the command name in its place; one named "instance" is
// dropped for the channel's own id.
QByteArray requestText(const QString& command, const Params& params, const QString& instance);

// Reads a reply envelope. "ok" true gives "result" when it is an object and
// {"value": result} otherwise; any other "ok" is an ErrorKind::kIpc failure
// with the reply's "error", "code" and "retry_after_s". A reply that is not
// an object, or whose "code" or "retry_after_s" has the wrong type, is an
// ErrorKind::kDecode failure.
Result<Json> decodeReply(std::string_view reply);

}  // namespace brimsel
