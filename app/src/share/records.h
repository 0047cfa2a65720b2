#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "core/envelope.h"

namespace brimsel::share {

// Readers of the sharing records the core passes through from the server.
// Null counts as absent everywhere.

// The value of `key`, or null when absent, null, or `record` is not a map.
const Json* field(const Json& record, const char* key);
// A text as it stands, a whole number without a fraction, any other value
// in its JSON form; "" when absent.
QString textOf(const Json* value);
inline QString textAt(const Json& record, const char* key) { return textOf(field(record, key)); }
inline QString idOf(const Json& record) { return textAt(record, "id"); }
// The key holds the JSON value true.
bool trueAt(const Json& record, const char* key);
// The key holds anything but the JSON value false (absent counts as on).
bool notFalseAt(const Json& record, const char* key);
// A number truncated to a whole number; `fallback` when not a number.
qint64 wholeAt(const Json& record, const char* key, qint64 fallback = 0);
// The map at `key`, or an empty map.
Json mapAt(const Json& record, const char* key);

// The reply's `items` as maps (other elements skipped); empty when the reply
// is not a map or has no list there.
std::vector<Json> itemsOf(const Json& reply);

// Splits at every run of commas, semicolons and white space; empty pieces
// dropped, order kept.
QStringList splitAddresses(const QString& text);

}  // namespace brimsel::share
