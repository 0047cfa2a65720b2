#pragma once

#include <QString>
#include <optional>

#include "core/envelope.h"

namespace brimsel::node {

// Readers of the core's node maps. The core writes null for keys it leaves
// unset, so null counts as absent everywhere.

// The value of `key`, or null when the key is absent, null, or `node` is not
// a map.
const Json* find(const Json& node, const char* key);
// A value "as text": a text as it stands, any other value in its JSON form,
// and an absent one as "null".
QString asText(const Json* value);
QString text(const Json& node, const char* key);
// The value when it is a text; none otherwise.
std::optional<QString> textIf(const Json& node, const char* key);
// The number when it is one; none otherwise.
std::optional<double> numberIf(const Json& node, const char* key);
bool isTrue(const Json& node, const char* key);
// Whether `key` holds `false` (an absent key is not false).
bool isFalse(const Json& node, const char* key);

inline QString idOf(const Json& node) { return text(node, "id"); }
inline QString nameOf(const Json& node) { return text(node, "name"); }
bool isFolder(const Json& node);

// A copy of the node's `can`, or an empty map.
Json canOf(const Json& node);
// A capability that must be present and true.
bool canTrue(const Json& node, const char* capability);
// A capability offered unless present and false.
bool canNotFalse(const Json& node, const char* capability);
bool isExternal(const Json& node);
bool isShortcut(const Json& node);
// The number of entries of `public_links` / `recipients` when a list.
std::optional<int> linksCount(const Json& node);
std::optional<int> recipientsCount(const Json& node);

}  // namespace brimsel::node
